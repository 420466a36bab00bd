/*
 * Covers several small utilities: the unscaled clock, the pooled profiling marker, the message
 * header and the APISplit forwarders to memory, resource and scene functions. Tests that need time
 * or scene objects build a ManualClock and an Engine on it, so frames advance by a known step. The
 * profiling tests share a static switch and a global pool, which their fixture resets around each
 * test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/core/engine.h"
#include "hybrid/foundation/pools/pool_mgr.h"
#include "hybrid/foundation/utils/api_split.h"
#include "hybrid/foundation/utils/msg_header.h"
#include "hybrid/foundation/utils/perf_sample.h"
#include "hybrid/foundation/utils/real_time.h"
#include "tests/host/platform_test_support.h"

namespace {

TEST(RealTimeTest, FollowsUnscaledTime) {
  // Each frame advances 0.25 s, so two frames make 0.5 s of real time, while game time stays at 0
  // under a zero scale.
  host::ManualClock clock(0.25);
  host::Engine engine(clock);
  engine.SetTimeScale(0);  // paused game
  engine.StepFrames(2);
  EXPECT_FLOAT_EQ(hybrid::RealTime::time(), 0.5f);
  EXPECT_FLOAT_EQ(hybrid::RealTime::deltaTime(), 0.25f);
  EXPECT_FLOAT_EQ(host::Time::time(), 0.0f);
}

class PerfSampleTest : public ::testing::Test {
 protected:
  // Starting without a pool keeps instances of earlier tests out of the in-use counts.
  void SetUp() override { hybrid::PoolMgr::Destroy(); }
  // The switch is static and would otherwise stay on for later tests, among them the one that
  // expects it off.
  void TearDown() override {
    hybrid::PerfSample::_IsEnable = false;
    hybrid::PoolMgr::Destroy();
  }
};

TEST_F(PerfSampleTest, OffByDefaultGivesNothing) {
  EXPECT_EQ(hybrid::PerfSample::_Create("x"), nullptr);
  // Callers can wrap the result without asking whether sampling is on.
  hybrid::PerfSampleScope scope(hybrid::PerfSample::_Create("x"));  // a null scope is fine
  EXPECT_EQ(scope.get(), nullptr);
}

TEST_F(PerfSampleTest, PooledMarkerReturnsOnDispose) {
  hybrid::PerfSample::_IsEnable = true;
  auto& pool = hybrid::PoolMgr::Inst().GetPool<hybrid::PerfSample>();
  // Declared outside the block so that the marker can still be inspected after its scope has
  // ended.
  std::shared_ptr<hybrid::PerfSample> held;
  {
    hybrid::PerfSampleScope scope(hybrid::PerfSample::_Create("Load"));
    ASSERT_NE(scope.get(), nullptr);
    EXPECT_TRUE(scope.get()->m_bSample());
    EXPECT_EQ(pool.InUseCount(), 1);
    // This second owner shows that the return to the pool comes from the scope ending, not from
    // the last reference going away.
    held = std::static_pointer_cast<hybrid::PerfSample>(scope.get()->shared_from_this());
  }
  EXPECT_EQ(pool.InUseCount(), 0);
  EXPECT_FALSE(held->m_bSample());  // recycled
  auto again = hybrid::PerfSample::_Create("Other");
  EXPECT_EQ(again, held);  // the same instance comes back from the pool
  // No scope owns this marker, so it is given back by hand.
  again->Dispose();
}

// A message type passes its own constant to the base constructor, which is how the header learns
// it.
struct MsgPing : hybrid::MsgCommDef {
  static constexpr std::uint32_t DWTYPE = 0x1234;
  MsgPing() : MsgCommDef(DWTYPE) {}
};

TEST(MsgHeaderTest, TypeTravelsInTheHeader) {
  MsgPing ping;
  EXPECT_EQ(ping.GetMsgType(), 0x1234u);
  EXPECT_EQ(ping.header.dwType, MsgPing::DWTYPE);
  // Read through the base, the type must still be the derived one; a default message carries 0.
  const hybrid::Msg& base = ping;
  EXPECT_EQ(base.GetMsgType(), 0x1234u);
  EXPECT_EQ(hybrid::Msg{}.GetMsgType(), 0u);
  // Standard layout gives the struct a predictable memory arrangement, and the build stops if a
  // change to the types breaks it.
  static_assert(std::is_standard_layout_v<MsgPing>);
}

struct Pod {
  int a;
  float b;
  // Four characters hold "abc" with its terminating zero, which the string comparison below relies
  // on.
  char c[4];
};

int Twice(int v) { return v * 2; }

TEST(APISplitTest, MarshalForwarders) {
  using M = hybrid::APISplit::Marshal;
  EXPECT_EQ(hybrid::APISplit::Marshal_SizeOf<Pod>(), static_cast<int>(sizeof(Pod)));
  EXPECT_EQ(M::SizeOf(Pod{}), static_cast<int>(sizeof(Pod)));

  // The cast picks the 64-bit overload; the 32-bit one is used for the second buffer.
  void* mem = M::AllocHGlobal(static_cast<std::int64_t>(sizeof(Pod)));
  hybrid::APISplit::Marshal_StructureToPtr(Pod{7, 1.5f, "abc"}, mem, false);
  const Pod back = M::PtrToStructure<Pod>(mem);
  EXPECT_EQ(back.a, 7);
  EXPECT_FLOAT_EQ(back.b, 1.5f);
  EXPECT_STREQ(back.c, "abc");
  M::FreeHGlobal(mem);

  std::vector<std::uint8_t> bytes{1, 2, 3, 4, 5};
  void* buf = M::AllocHGlobal(std::int32_t{4});
  // Takes three bytes from index 1, namely 2, 3 and 4, to the start of the buffer.
  M::Copy(bytes, 1, buf, 3);
  std::vector<std::uint8_t> out(5, 0);
  // In this direction the index applies to the destination: the three bytes land at 2 to 4 and the
  // first two stay 0.
  M::Copy(buf, out, 2, 3);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0, 0, 2, 3, 4}));
  // The managed side is what gets checked: 3 + 3 and 4 + 2 both pass the five elements. A raw
  // pointer carries no size, so the caller must keep buf large enough.
  EXPECT_THROW(M::Copy(bytes, 3, buf, 3), std::out_of_range);
  EXPECT_THROW(M::Copy(buf, out, 4, 2), std::out_of_range);
  EXPECT_THROW(M::Copy(bytes, -1, buf, 1), std::out_of_range);
  M::FreeHGlobal(buf);
  // Freeing null must do nothing, so callers need no check of their own.
  M::FreeHGlobal(nullptr);
  EXPECT_THROW(M::AllocHGlobal(std::int64_t{-1}), std::bad_alloc);

  // The copy is UTF-16 with a terminating zero and belongs to the caller, who frees it with
  // FreeHGlobal.
  char16_t* wide = M::StringToHGlobalUni("a中😀");
  EXPECT_EQ(std::u16string(wide), u"a中😀");
  M::FreeHGlobal(wide);
  // An absent text gives a null pointer, and reading a null pointer gives an absent text, so null
  // stays distinct from empty.
  EXPECT_EQ(M::StringToHGlobalUni(std::nullopt), nullptr);
  EXPECT_EQ(M::PtrToStringAnsi("text"), "text");
  EXPECT_EQ(M::PtrToStringAnsi(nullptr), std::nullopt);

  void* fn = M::GetFunctionPointerForDelegate(&Twice);
  // The pointer has lost its type and must be cast back to the exact signature before the call.
  EXPECT_EQ(reinterpret_cast<int (*)(int)>(fn)(21), 42);
  EXPECT_EQ(hybrid::APISplit::Marshal_GetFunctionPointerForDelegate(&Twice), fn);
}

TEST(APISplitTest, ResourcesLoadForwardsToTheHost) {
  host::testing_support::TempDir dir;
  host::testing_support::WriteFile(dir / "Static/Config/Hello.txt", "hello");
  host::ManualClock clock;
  host::Engine engine(clock);
  host::Resources::SetRoot(dir.path().generic_string());
  // The path is relative to the root and leaves out the extension.
  auto text = hybrid::APISplit::Resources_Load<host::TextAsset>("Static/Config/Hello");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(), "hello");
  // The same path asked for as another type gives null, not the text asset.
  EXPECT_EQ(hybrid::APISplit::Resources_Load<host::Texture2D>("Static/Config/Hello"), nullptr);
}

TEST(APISplitTest, SceneObjectInstantiateCopies) {
  host::ManualClock clock;
  host::Engine engine(clock);
  auto go = host::GameObject::Create("original");
  go->transform().localPosition = {1, 2, 3};
  // The copy is a separate object that keeps the name and the local position.
  auto copy = hybrid::APISplit::SceneObject::Instantiate(*go);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy.get(), go.get());
  EXPECT_EQ(copy->Name(), "original");
  EXPECT_EQ(copy->transform().localPosition, (host::Vector3{1, 2, 3}));
}

}  // namespace
