/*
 * Runs transfers on a thread of its own, remote ones through one libcurl multi handle and local
 * files through plain reads that are given an HTTP-like response. Commands posted from other
 * threads wait in a queue that Run empties at the start of each round, before it drives libcurl,
 * collects finished transfers, reads files and sleeps. Both kinds deliver through PublishHead,
 * PushBlock and Finish, which write the shared Transfer under its mutex and signal activity. The
 * list of active transfers belongs to the worker thread, so it needs no lock; the destructor
 * touches it only after joining.
 */
#include "host/net/transfer_worker.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace host {

namespace {

// Body blocks are gathered up to this size before the main thread sees them
// as one ReceiveData call; the worker also reads local files in this size.
constexpr size_t kBlockSize = 64u << 10;
// A local read gives other transfers a turn after this many bytes.
constexpr size_t kLocalTurn = 1u << 20;
// Reported when a local path cannot be opened or is not a regular file.
constexpr const char* kCannotConnect = "Cannot connect to destination host";

// Shared by all workers of the process, since libcurl's global state is set up once and not per
// worker.
std::once_flag g_curlInit;

bool EqualsNoCase(std::string_view a, std::string_view b) {
  // The size test comes first because std::equal reads as many characters of b as a has. The casts
  // keep bytes above 127 from reaching tolower as negative values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Returns the first match when a name occurs twice. The pointer leads into the vector and lasts
// only until that changes.
const std::string* FindHeader(const std::vector<std::pair<std::string, std::string>>& headers, std::string_view name) {
  for (const auto& [n, v] : headers)
    if (EqualsNoCase(n, name)) return &v;
  return nullptr;
}

}  // namespace

// The worker's side of one transfer. libcurl holds its address as callback data, so it must stay
// in place until Release has freed the handle.
struct TransferWorker::Active {
  TransferWorker* worker = nullptr;
  std::shared_ptr<Transfer> t;
  bool done = false;
  // Remote.
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  // libcurl writes its error text here, so the buffer has to outlive the easy handle. Empty means
  // libcurl gave no text and Run falls back to the general one.
  char errbuf[CURL_ERROR_SIZE] = {};
  // Kept apart from the shared head so that interim and redirect heads can come and go unseen by
  // the main thread.
  ResponseHead parsing;  // the head being received
  bool headPublished = false;
  // Local.
  std::FILE* file = nullptr;
  // Bytes of the file still to read; at 0 PumpLocal passes the transfer over.
  uint64_t remaining = 0;
  // The body's SHA-256 so far (spec.digestBody).
  EVP_MD_CTX* digest = nullptr;
  // The announced body length, and the bytes handed on so far.
  std::optional<uint64_t> bodyLength;
  uint64_t bodyPushed = 0;

  Active() = default;
  Active(const Active&) = delete;
  Active& operator=(const Active&) = delete;
  // Frees only the digest. The other resources must have gone through Release, because an easy
  // handle has to leave the multi handle first.
  ~Active() {
    if (digest) EVP_MD_CTX_free(digest);
  }
};

namespace {

using Active = TransferWorker::Active;

void PublishHead(Active& a, const ResponseHead& head) {
  // Noted before any body arrives, since PushBlock sizes its blocks by it. Only the worker uses
  // bodyLength, so this needs no lock.
  if (const std::string* length = FindHeader(head.headers, "Content-Length")) {
    if (auto n = ReadContentLength(*length)) a.bodyLength = n;
  }
  {
    std::lock_guard lock(a.t->mutex);
    a.t->head = head;
    a.t->headReady = true;
  }
  a.headPublished = true;
  a.worker->SignalActivity();
}

// Appends a block unless the buffer is full; a full buffer pauses the
// transfer. A block bigger than the whole limit is taken into an empty
// buffer, so a small limit cannot stall a transfer for ever.
bool PushBlock(Active& a, const uint8_t* data, size_t length) {
  Transfer& t = *a.t;
  {
    std::lock_guard lock(t.mutex);
    // With a limit of 4194304 and 4150000 bytes held, a block of 65536 would make 4215536 and is
    // refused. The pause is counted once, however often the block is offered while paused.
    if (t.buffered > 0 && t.buffered + length > t.spec.bufferLimit) {
      if (!t.paused) {
        t.paused = true;
        ++t.pauses;
      }
      return false;
    }
    // Small pieces join the last block: 16 KiB added to 40 KiB gives 56 KiB, but the next 16 KiB
    // would pass 64 KiB and starts a new block.
    if (!t.blocks.empty() && t.blocks.back().size() + length <= kBlockSize) {
      t.blocks.back().insert(t.blocks.back().end(), data, data + length);
    } else {
      // Room for what the body still brings, up to a block: a small body
      // takes a small allocation.
      size_t room = kBlockSize;
      // For a body of 100000 bytes the first block reserves 65536; once that many are pushed, the
      // next reserves the remaining 34464.
      if (a.bodyLength && *a.bodyLength > a.bodyPushed)
        room = static_cast<size_t>(std::min<uint64_t>(kBlockSize, *a.bodyLength - a.bodyPushed));
      std::vector<uint8_t> block;
      block.reserve(std::max(length, room));
      block.assign(data, data + length);
      t.blocks.push_back(std::move(block));
    }
    t.buffered += length;
    t.highWater = std::max(t.highWater, t.buffered);
  }
  a.bodyPushed += length;
  // Here, off the main thread; each byte once, in order (a refused block
  // comes again).
  if (a.digest) EVP_DigestUpdate(a.digest, data, length);
  a.worker->SignalActivity();
  return true;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto& a = *static_cast<Active*>(user);
  const size_t length = size * count;
  if (a.t->cancelled.load(std::memory_order_relaxed)) return 0;  // any short count fails the transfer
  // Publishes a redirect head that OnHeader held back: its body is being delivered, so libcurl did
  // not follow it.
  if (!a.headPublished) PublishHead(a, a.parsing);
  // After a pause libcurl keeps these bytes and offers them again once Resume lifts it, so none
  // are lost or counted twice.
  return PushBlock(a, reinterpret_cast<const uint8_t*>(data), length) ? length : CURL_WRITEFUNC_PAUSE;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto& a = *static_cast<Active*>(user);
  const size_t length = size * count;
  // libcurl calls this once per header line, so the head is complete only at the empty line.
  if (ReadHeadLine(a.parsing, std::string_view(data, length)) == HeadLine::End) {
    if (a.parsing.status < 200) return length;  // interim response
    // libcurl decides which answers it follows (any 3xx with a Location
    // while redirects are allowed, 300, 305 and 306 included): such a head
    // waits for its own body or the end of the transfer, so the head
    // published is always that of the response whose body is delivered.
    const bool mayFollow = a.parsing.status >= 300 && a.parsing.status < 400 && a.t->spec.redirectLimit > 0 &&
                           FindHeader(a.parsing.headers, "Location") != nullptr;
    if (!mayFollow && !a.headPublished) PublishHead(a, a.parsing);
  }
  return length;
}

// A non-zero return makes libcurl abort, so a cancelled transfer also ends while no body is
// arriving.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t uploadTotal, curl_off_t uploadNow) {
  auto& a = *static_cast<Active*>(user);
  a.t->uploadTotal.store(static_cast<uint64_t>(uploadTotal), std::memory_order_relaxed);
  a.t->uploadNow.store(static_cast<uint64_t>(uploadNow), std::memory_order_relaxed);
  return a.t->cancelled.load(std::memory_order_relaxed) ? 1 : 0;
}

// "bytes=START-" or "bytes=START-END"; false for anything else (sent to a
// local file, an unreadable range reads the whole file like a server does).
bool ParseRange(std::string_view value, uint64_t& start, std::optional<uint64_t>& end) {
  // "bytes=100-" gives start 100 and no end. "bytes=-500" is refused for its leading dash, and
  // "bytes=0-9,20-29" because the comma is no digit.
  value = Trim(value);
  if (!value.starts_with("bytes=")) return false;
  value.remove_prefix(6);
  size_t dash = value.find('-');
  if (dash == 0 || dash == std::string_view::npos) return false;
  auto number = [](std::string_view s, uint64_t& out) {
    // The largest number of 19 digits still fits in 64 bits, so the sum below cannot overflow.
    if (s.empty() || s.size() > 19) return false;
    out = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return false;
      out = out * 10 + static_cast<uint64_t>(c - '0');
    }
    return true;
  };
  if (!number(Trim(value.substr(0, dash)), start)) return false;
  std::string_view rest = Trim(value.substr(dash + 1));
  end.reset();
  if (!rest.empty()) {
    uint64_t e = 0;
    if (!number(rest, e) || e < start) return false;
    end = e;
  }
  return true;
}

}  // namespace

std::optional<uint64_t> ReadContentLength(std::string_view value) {
  // Nineteen digits fit in 64 bits, twenty may not. Signs, spaces and lists such as "12, 12" are
  // refused too, and the body length then counts as unknown.
  if (value.empty() || value.size() > 19) return std::nullopt;
  uint64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  return n;
}

HeadLine ReadHeadLine(ResponseHead& head, std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // Drops the headers of the previous response, so a redirect's Location or Content-Length
    // cannot pass for the final one's.
    head = {};
    head.statusLine = std::string(line);
    size_t space = line.find(' ');
    if (space != std::string_view::npos) {
      // A status has three digits; a longer run of digits is no status (and
      // read whole it would overflow).
      long code = 0;
      size_t digits = 0;
      for (size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i, ++digits)
        if (digits < 3) code = code * 10 + (line[i] - '0');
      // "HTTP/1.1 404 Not Found" gives 404, while a run of four digits such as 4040 gives 0, which
      // Finish treats as no head received.
      head.status = digits <= 3 ? code : 0;
    }
    return HeadLine::Status;
  }
  // Must come before the folding test, which reads the first character.
  if (line.empty()) return HeadLine::End;
  if (line.front() == ' ' || line.front() == '\t') {
    if (head.headers.empty()) return HeadLine::Ignored;
    auto& value = head.headers.back().second;
    value += ' ';
    value += Trim(line);
    return HeadLine::Header;
  }
  // Splits at the first colon only, so "Host: a:80" keeps "a:80" as its value.
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return HeadLine::Ignored;
  head.headers.emplace_back(std::string(Trim(line.substr(0, colon))), std::string(Trim(line.substr(colon + 1))));
  return HeadLine::Header;
}

TransferWorker::TransferWorker() {
  std::call_once(g_curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  multi_ = curl_multi_init();
  if (!multi_) throw std::runtime_error("curl_multi_init failed");
  // Started last, because Run uses the multi handle at once.
  thread_ = std::thread([this] { Run(); });
}

TransferWorker::~TransferWorker() {
  {
    // Commands still queued are dropped: Run checks the flag before it takes them.
    std::lock_guard lock(commandMutex_);
    stopping_ = true;
  }
  curl_multi_wakeup(static_cast<CURLM*>(multi_));
  // From here on no other thread uses the list or the multi handle. The easy handles must be
  // released before the multi handle is cleaned up.
  thread_.join();
  for (auto& a : active_) Release(*a);
  active_.clear();
  curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

void TransferWorker::Submit(std::shared_ptr<Transfer> t) { Post({CommandKind::Submit, std::move(t)}); }

void TransferWorker::Cancel(std::shared_ptr<Transfer> t) {
  // Set before the command is queued, so the libcurl callbacks can stop the transfer even before
  // Run reads the command.
  t->cancelled.store(true);
  Post({CommandKind::Cancel, std::move(t)});
}

void TransferWorker::Resume(std::shared_ptr<Transfer> t) { Post({CommandKind::Resume, std::move(t)}); }

void TransferWorker::Post(Command c) {
  bool wake;
  {
    std::lock_guard lock(commandMutex_);
    // Commands already waiting have woken the worker, which takes them all
    // at once: only the first of a run needs the wake-up call.
    wake = commands_.empty();
    commands_.push_back(std::move(c));
  }
  if (wake) curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

bool TransferWorker::WaitForActivity(double maxSeconds) {
  std::unique_lock lock(activityMutex_);
  // A negative time counts as 0 and just tests the flag. The flag stays set after the wait until
  // ClearActivity.
  auto wait = std::chrono::duration<double>(std::max(0.0, maxSeconds));
  return activityCv_.wait_for(lock, wait, [this] { return activity_; });
}

// Clear before looking at the transfers: a signal raised between looking and clearing would be
// lost.
void TransferWorker::ClearActivity() {
  std::lock_guard lock(activityMutex_);
  activity_ = false;
}

void TransferWorker::SignalActivity() {
  {
    std::lock_guard lock(activityMutex_);
    // Only the first signal after a clear notifies; later ones find the flag already set.
    if (activity_) return;
    activity_ = true;
  }
  activityCv_.notify_all();
}

// Finished transfers are not found, so a Cancel or Resume that comes too late does nothing.
TransferWorker::Active* TransferWorker::Find(const Transfer* t) {
  for (auto& a : active_)
    if (a->t.get() == t && !a->done) return a.get();
  return nullptr;
}

void TransferWorker::Run() {
  std::vector<Command> commands;
  auto* multi = static_cast<CURLM*>(multi_);
  while (true) {
    {
      std::lock_guard lock(commandMutex_);
      if (stopping_) break;
      // Takes the whole queue in one step, so commands run without the lock and callers of Post
      // hardly wait.
      std::swap(commands, commands_);
    }
    for (auto& c : commands) {
      switch (c.kind) {
        case CommandKind::Submit: Start(c.transfer); break;
        case CommandKind::Cancel:
          if (Active* a = Find(c.transfer.get())) {
            // Released without Finish, so this path reports no outcome to the request.
            Release(*a);
            a->done = true;
          }
          break;
        case CommandKind::Resume:
          if (Active* a = Find(c.transfer.get())) {
            {
              // The lock must end before curl_easy_pause, which may call OnBody and so PushBlock,
              // which locks the same mutex.
              std::lock_guard lock(a->t->mutex);
              a->t->paused = false;
              a->t->resumeAsked = false;
            }
            // May deliver the held bytes (and pause again) right here.
            if (a->easy) curl_easy_pause(a->easy, CURLPAUSE_CONT);
          }
          break;
      }
    }
    commands.clear();

    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      Active* a = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&a));
      if (!a || a->done) continue;
      // Copied before Finish, since releasing the easy handle makes the message invalid.
      CURLcode code = msg->data.result;
      // HTTP error statuses arrive here as CURLE_OK; a 404 is a completed transfer with a head and
      // body.
      if (code == CURLE_OK)
        Finish(*a, false, {});
      else
        Finish(*a, true, a->errbuf[0] ? std::string(a->errbuf) : std::string(curl_easy_strerror(code)));
    }
    const bool localBusy = PumpLocal();
    // Entries are only marked done until here, so the loops above never remove one they are
    // walking over.
    std::erase_if(active_, [](const std::unique_ptr<Active>& a) { return a->done; });
    // Polls without waiting while a file has more to read. Otherwise a wake-up from Post ends the
    // sleep, even one sent just before it began.
    curl_multi_poll(multi, nullptr, 0, localBusy ? 0 : 1000, nullptr);
  }
}

void TransferWorker::Start(const std::shared_ptr<Transfer>& t) {
  auto a = std::make_unique<Active>();
  a->worker = this;
  a->t = t;
  Active& ref = *a;
  active_.push_back(std::move(a));
  // Cancelled while still queued: nothing is opened, and the Cancel command that follows finds no
  // active entry.
  if (t->cancelled.load()) {
    ref.done = true;
    return;
  }
  if (t->spec.digestBody) {
    ref.digest = EVP_MD_CTX_new();
    if (ref.digest && EVP_DigestInit_ex(ref.digest, EVP_sha256(), nullptr) != 1) {
      EVP_MD_CTX_free(ref.digest);
      ref.digest = nullptr;
    }
    if (!ref.digest) {
      Finish(ref, true, "Out of memory");
      return;
    }
  }
  if (t->spec.local)
    StartLocal(ref);
  else
    StartRemote(ref);
}

void TransferWorker::StartRemote(Active& a) {
  const TransferSpec& spec = a.t->spec;
  a.easy = curl_easy_init();
  if (!a.easy) {
    Finish(a, true, "Out of memory");
    return;
  }
  CURL* e = a.easy;
  curl_easy_setopt(e, CURLOPT_URL, spec.url.c_str());
  // Lets Run get from a finished easy handle back to its Active.
  curl_easy_setopt(e, CURLOPT_PRIVATE, &a);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, a.errbuf);
  // Keeps libcurl from using signals, which do not suit a program with several threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &a);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &a);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &a);
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, static_cast<long>(kBlockSize));
  // Only the web: a server must not redirect a request onto local files or
  // other protocols.
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  if (spec.redirectLimit > 0) {
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(spec.redirectLimit));
  }

  if (spec.method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (spec.method == "POST") {
    curl_easy_setopt(e, CURLOPT_POST, 1L);
  } else if (spec.method != "GET") {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, spec.method.c_str());
  }
  if (spec.hasBody) {
    // libcurl does not copy the body. It stays valid because the spec is const and the Active
    // shares ownership of the transfer.
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, spec.body.data());
    // With the size given, zero bytes inside the body are sent too.
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(spec.body.size()));
    // No "Expect: 100-continue" round trip before large bodies.
    a.headers = curl_slist_append(a.headers, "Expect:");
  }
  for (const auto& [name, value] : spec.headers) {
    // "Name;" is libcurl's way to send a header with an empty value.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    a.headers = curl_slist_append(a.headers, line.c_str());
  }
  if (a.headers) curl_easy_setopt(e, CURLOPT_HTTPHEADER, a.headers);

  if (curl_multi_add_handle(static_cast<CURLM*>(multi_), e) != CURLM_OK) Finish(a, true, "Cannot start the transfer");
}

void TransferWorker::StartLocal(Active& a) {
  const TransferSpec& spec = a.t->spec;
  a.file = std::fopen(spec.localPath.c_str(), "rb");
  struct stat st {};
  if (!a.file || ::fstat(fileno(a.file), &st) != 0 || !S_ISREG(st.st_mode)) {
    Finish(a, true, kCannotConnect);
    return;
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  uint64_t start = 0;
  std::optional<uint64_t> end;
  const std::string* range = FindHeader(spec.headers, "Range");
  const bool ranged = range && ParseRange(*range, start, end);

  ResponseHead head;
  uint64_t length = size;
  // For a file of 1000 bytes, "bytes=1000-" starts past the last byte, 999, and gets 416 with no
  // body; this still counts as a completed transfer.
  if (ranged && start >= size && size > 0) {
    head.status = 416;
    head.statusLine = "HTTP/1.1 416 Range Not Satisfiable";
    head.headers = {{"Content-Range", "bytes */" + std::to_string(size)}, {"Content-Length", "0"}};
    PublishHead(a, head);
    Finish(a, false, {});
    return;
  }
  if (ranged && size > 0) {
    // For 1000 bytes, "bytes=900-1999" is cut to 900-999, a length of 100. An empty file never
    // gets here, where size - 1 would wrap around.
    const uint64_t last = std::min(end.value_or(size - 1), size - 1);
    length = last - start + 1;
    head.status = 206;
    head.statusLine = "HTTP/1.1 206 Partial Content";
    head.headers.emplace_back(
        "Content-Range", "bytes " + std::to_string(start) + "-" + std::to_string(last) + "/" + std::to_string(size));
  } else {
    // A refused range may have left digits here ("bytes=12x-" leaves 12), and the whole file must
    // be read from its beginning.
    start = 0;
    head.status = 200;
    head.statusLine = "HTTP/1.1 200 OK";
  }
  head.headers.emplace_back("Content-Length", std::to_string(length));
  PublishHead(a, head);
  if (spec.method == "HEAD" || length == 0) {
    Finish(a, false, {});
    return;
  }
  if (start > 0 && ::fseeko(a.file, static_cast<off_t>(start), SEEK_SET) != 0) {
    Finish(a, true, std::string("Cannot read file: ") + std::strerror(errno));
    return;
  }
  // Hands the file to PumpLocal, which reads it in the same round of Run.
  a.remaining = length;
}

// Gives each local transfer up to 1 MiB, 16 full blocks, per round. True means a file can go on at
// once; one with a full buffer does not count, so Run may sleep until Resume wakes it.
bool TransferWorker::PumpLocal() {
  bool busy = false;
  std::vector<uint8_t> block;
  for (auto& ap : active_) {
    Active& a = *ap;
    if (a.done || !a.file || a.remaining == 0) continue;
    size_t turn = 0;
    bool full = false;
    while (a.remaining > 0 && turn < kLocalTurn) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(kBlockSize, a.remaining));
      {
        // Same rule as PushBlock, checked before reading.
        std::lock_guard lock(a.t->mutex);
        Transfer& t = *a.t;
        // A paused transfer waits for Resume even if its buffer has drained since.
        if (t.paused || (t.buffered > 0 && t.buffered + want > t.spec.bufferLimit)) {
          if (!t.paused) {
            t.paused = true;
            ++t.pauses;
          }
          full = true;
          break;
        }
      }
      block.resize(want);
      const size_t got = std::fread(block.data(), 1, want, a.file);
      if (got == 0) {
        // The file shrank or became unreadable under us.
        Finish(a, true,
               std::ferror(a.file) ? std::string("Cannot read file: ") + std::strerror(errno)
                                   : std::string("Cannot read file: unexpected end of file"));
        break;
      }
      PushBlock(a, block.data(), got);  // has room: only this thread adds
      a.remaining -= got;
      turn += got;
    }
    // A failed read has already finished the transfer; finishing it again would overwrite the
    // error.
    if (a.done) continue;
    if (a.remaining == 0)
      Finish(a, false, {});
    else if (!full)
      busy = true;
  }
  return busy;
}

void TransferWorker::Finish(Active& a, bool failed, std::string errorText) {
  std::string sha256;
  // A failed transfer leaves the digest text empty. This has to precede Release, which frees the
  // digest.
  if (a.digest && !failed) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_DigestFinal_ex(a.digest, md, &n) == 1) {
      static const char* kHex = "0123456789abcdef";
      sha256.reserve(2 * n);
      for (unsigned int i = 0; i < n; ++i) {
        // High half first: the byte 0xaf becomes "af".
        sha256 += kHex[md[i] >> 4];
        sha256 += kHex[md[i] & 15];
      }
    }
  }
  {
    std::lock_guard lock(a.t->mutex);
    a.t->bodySha256 = std::move(sha256);
    // Publishes a head that never was, such as a redirect without a body, or the last one received
    // before the transfer failed.
    if (!a.t->headReady && a.parsing.status != 0) {
      a.t->head = a.parsing;
      a.t->headReady = true;
    }
    // Set under the same lock as the head, digest and error text, so whoever sees it under the
    // mutex sees the whole outcome.
    a.t->finished = true;
    a.t->failed = failed;
    a.t->errorText = std::move(errorText);
  }
  Release(a);
  a.done = true;
  SignalActivity();
}

void TransferWorker::Release(Active& a) {
  if (a.easy) {
    // The handle leaves the multi handle before it is freed, and the header list goes after the
    // handle that refers to it. Pointers are cleared so that a second call does nothing.
    curl_multi_remove_handle(static_cast<CURLM*>(multi_), a.easy);
    curl_easy_cleanup(a.easy);
    a.easy = nullptr;
  }
  if (a.headers) {
    curl_slist_free_all(a.headers);
    a.headers = nullptr;
  }
  if (a.file) {
    std::fclose(a.file);
    a.file = nullptr;
  }
  if (a.digest) {
    EVP_MD_CTX_free(a.digest);
    a.digest = nullptr;
  }
}

}  // namespace host
