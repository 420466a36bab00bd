/*
 * Turns the text form of a fault rule into a FaultRule and back, and works out what each request
 * suffers. Parse splits the text and checks it through small helpers that end in Bad, so a wrong
 * rule throws and never yields a half-filled result. FaultTable keeps the rules with their
 * remaining failures and use counts under one mutex, and PlanFor spends those counters as it
 * merges the matching rules into a plan.
 */
#include "devserver/fault.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace devserver {
namespace {

// Being noreturn lets ParseFlag end in a call to this without a return value.
[[noreturn]] void Bad(std::string_view rule, std::string_view what) {
  throw std::invalid_argument("fault \"" + std::string(rule) + "\": " + std::string(what));
}

// The number must take up the whole text: "4096k" stops early, an empty value gives an error code,
// and so does a number beyond 64 bits. A leading minus parses, hence the separate test for n < 0.
std::int64_t ParseBytes(std::string_view rule, std::string_view key, std::string_view v) {
  std::int64_t n = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || end != v.data() + v.size() || n < 0) {
    Bad(rule, std::string(key) + " needs a whole number of bytes, not \"" + std::string(v) + "\"");
  }
  return n;
}

int ParseInt(std::string_view rule, std::string_view key, std::string_view v) {
  const std::int64_t n = ParseBytes(rule, key, v);
  // The value is read at 64 bits first, so 3000000000 is reported here and doesn't wrap in the
  // cast.
  if (n > std::numeric_limits<int>::max()) Bad(rule, std::string(key) + " is too large");
  return static_cast<int>(n);
}

double ParseSeconds(std::string_view rule, std::string_view key, std::string_view v) {
  // std::from_chars for double is locale-free, which is what a command line
  // switch wants.
  double s = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), s);
  // from_chars also accepts "inf" and "nan". A NaN would slip past s < 0, so isfinite has to
  // refuse it.
  if (ec != std::errc() || end != v.data() + v.size() || !std::isfinite(s) || s < 0) {
    Bad(rule, std::string(key) + " needs seconds (a number >= 0), not \"" + std::string(v) + "\"");
  }
  return s;
}

bool ParseFlag(std::string_view rule, std::string_view key, std::string_view v) {
  // An empty value means on, which is what makes a bare "chunked" work.
  if (v == "1" || v == "true" || v.empty()) return true;
  if (v == "0" || v == "false") return false;
  Bad(rule, std::string(key) + " takes 1 or 0");
}

std::string Seconds(double s) {
  std::ostringstream out;
  // The classic locale keeps the decimal point a ".", which ParseSeconds needs to read the text
  // back; a decimal comma would also split the item.
  out.imbue(std::locale::classic());
  out << s;
  return out.str();
}

}  // namespace

FaultRule FaultRule::Parse(std::string_view text) {
  // Searching from the end lets the pattern hold colons itself: "a:b:fail=2" gives the pattern
  // "a:b".
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) Bad(text, "expected \"pattern:key=value,...\"");
  FaultRule rule;
  rule.pattern = std::string(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);
  bool any = false;
  bool statusSet = false;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    // The last item has no comma. Without this case npos + 1 would wrap to 0 and the loop would
    // read the same item forever.
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    // Doubled or trailing commas are tolerated, but they leave `any` false, so "*.zip:," is still
    // refused below.
    if (item.empty()) continue;
    const auto eq = item.find('=');
    const std::string_view key = item.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? std::string_view() : item.substr(eq + 1);
    if (eq == std::string_view::npos && key != "chunked") Bad(text, "\"" + std::string(key) + "\" needs a value");
    any = true;
    if (key == "stall") {
      rule.stallAfterBytes = ParseBytes(text, key, value);
    } else if (key == "stall_for") {
      rule.stallSeconds = ParseSeconds(text, key, value);
    } else if (key == "reset") {
      rule.resetAfterBytes = ParseBytes(text, key, value);
    } else if (key == "close") {
      rule.closeAfterBytes = ParseBytes(text, key, value);
    } else if (key == "extra") {
      rule.extraBytes = ParseBytes(text, key, value);
    } else if (key == "chunked") {
      rule.omitContentLength = ParseFlag(text, key, value);
    } else if (key == "rate") {
      rule.bytesPerSecond = ParseBytes(text, key, value);
      // Zero stands for unlimited in the rule, so an explicit rate=0 would silently switch the
      // limit off.
      if (rule.bytesPerSecond == 0) Bad(text, "rate must be at least 1 byte per second");
    } else if (key == "fail") {
      rule.failFirst = ParseInt(text, key, value);
    } else if (key == "status") {
      rule.failStatus = ParseInt(text, key, value);
      if (rule.failStatus < 100 || rule.failStatus > 599) Bad(text, "status must be an HTTP status (100-599)");
      // Remembered apart from the value, because status=503 looks the same as the default.
      statusSet = true;
    } else if (key == "delay") {
      rule.firstByteDelaySeconds = ParseSeconds(text, key, value);
    } else if (key == "times") {
      rule.times = ParseInt(text, key, value);
    } else {
      Bad(text, "unknown switch \"" + std::string(key) + "\"");
    }
  }
  if (!any) Bad(text, "no switch given");
  // Checks between keys wait until the loop is over, so the keys may come in any order.
  if (rule.stallSeconds && !rule.stallAfterBytes) Bad(text, "stall_for needs stall");
  if (statusSet && rule.failFirst == 0) Bad(text, "status needs fail");
  return rule;
}

std::string FaultRule::ToString() const {
  std::string out = pattern + ":";
  auto add = [&out](std::string item) {
    // The text ends in ":" only before the first item, so later items get the comma.
    if (out.back() != ':') out += ',';
    out += item;
  };
  if (stallAfterBytes) add("stall=" + std::to_string(*stallAfterBytes));
  if (stallSeconds) add("stall_for=" + Seconds(*stallSeconds));
  if (resetAfterBytes) add("reset=" + std::to_string(*resetAfterBytes));
  if (closeAfterBytes) add("close=" + std::to_string(*closeAfterBytes));
  if (extraBytes > 0) add("extra=" + std::to_string(extraBytes));
  if (omitContentLength) add("chunked=1");
  if (bytesPerSecond > 0) add("rate=" + std::to_string(bytesPerSecond));
  // The status is written only along with fail, since Parse refuses it alone.
  if (failFirst > 0) {
    add("fail=" + std::to_string(failFirst));
    add("status=" + std::to_string(failStatus));
  }
  if (firstByteDelaySeconds > 0) add("delay=" + Seconds(firstByteDelaySeconds));
  if (times > 0) add("times=" + std::to_string(times));
  return out;
}

// The pattern and failure count are taken from the rule before it is moved into the entry. Ids
// keep rising, even across Clear, so an old id can't remove a newer rule.
int FaultTable::Add(FaultRule rule) {
  std::lock_guard lock(m_mutex);
  const int id = m_nextId++;
  PathPattern pattern(rule.pattern);
  const int fails = rule.failFirst;
  m_entries.push_back({id, std::move(rule), std::move(pattern), fails});
  return id;
}

void FaultTable::Remove(int id) {
  std::lock_guard lock(m_mutex);
  std::erase_if(m_entries, [id](const Entry& e) { return e.id == id; });
}

void FaultTable::Clear() {
  std::lock_guard lock(m_mutex);
  m_entries.clear();
}

// The failure pass runs to its end before any use is counted, so failed requests don't spend
// `times`. With "fail=2,times=1" requests 1 and 2 fail, request 3 gets the other switches and
// request 4 is normal.
FaultPlan FaultTable::PlanFor(std::string_view path) {
  std::lock_guard lock(m_mutex);
  FaultPlan plan;
  for (Entry& e : m_entries) {
    if (!e.pattern.Matches(path)) continue;
    if (e.failsLeft > 0) {
      --e.failsLeft;
      FaultPlan failure;
      failure.failStatus = e.rule.failStatus;
      return failure;
    }
  }
  for (Entry& e : m_entries) {
    if (!e.pattern.Matches(path)) continue;
    if (e.rule.times > 0 && e.uses >= e.rule.times) continue;
    // A matching rule spends a use even when earlier rules already set all its switches.
    ++e.uses;
    const FaultRule& r = e.rule;
    if (r.stallAfterBytes && !plan.stallAfterBytes) {
      plan.stallAfterBytes = r.stallAfterBytes;
      // The duration comes from the rule that set the stall, even when it is unset; otherwise a
      // later rule's seconds could end an open-ended stall.
      plan.stallSeconds = r.stallSeconds;
    }
    if (r.resetAfterBytes && !plan.resetAfterBytes) plan.resetAfterBytes = r.resetAfterBytes;
    if (r.closeAfterBytes && !plan.closeAfterBytes) plan.closeAfterBytes = r.closeAfterBytes;
    if (r.extraBytes > 0 && plan.extraBytes == 0) plan.extraBytes = r.extraBytes;
    if (r.omitContentLength) plan.omitContentLength = true;
    if (r.bytesPerSecond > 0 && plan.bytesPerSecond == 0) plan.bytesPerSecond = r.bytesPerSecond;
    if (r.firstByteDelaySeconds > 0 && plan.firstByteDelaySeconds == 0) {
      plan.firstByteDelaySeconds = r.firstByteDelaySeconds;
    }
  }
  return plan;
}

}  // namespace devserver
