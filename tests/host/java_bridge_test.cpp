/*
 * Runs the Java proxy classes against classes defined in C++, so calls, fields, errors and
 * messages can be checked without a Java machine. A proxy looks up a member by name, argument
 * count and result kind, runs the lambda registered for it and turns the answer into a C++ value.
 * Class definitions, the proxy count and the attached engine are process-wide state in
 * JavaRuntime, so tests reset it and compare counts with a baseline. Messages take another path:
 * they may be sent from another thread, wait in order and reach a scene object when the engine
 * steps.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/core/engine.h"
#include "host/core/game_object.h"
#include "host/platform/java/android_java_object.h"
#include "host/platform/java/java_runtime.h"
#include "host/time/clock.h"
#include "tests/host/java_test_support.h"
#include "tests/host/platform_test_support.h"

namespace host {
namespace {

using testing_support::JavaMessageSink;
using testing_support::LogCapture;

// A small Java class: a counter object with a name, a static factory and a
// static field holding a shared instance.
class JavaBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes first, so that definitions left by an earlier test are gone before the baseline is
    // read and the class is defined.
    JavaRuntime::ResetForTests();
    baseline = JavaRuntime::LiveProxyCount();
    auto c = std::make_shared<JavaClassDef>("org.example.Counter");
    // Each member states its name, argument count and result kind, and a call must agree with all
    // of them. The constructor takes one argument and keeps it as the field "name", which getName
    // reads back.
    c->Constructor(1, [](JavaInstance& self, const JavaArgs& a) { self.SetField("name", a[0]); })
        .Method("getName", 0, JavaType::String, [](JavaInstance& self, const JavaArgs&) { return self.GetField("name"); })
        .Method("add", 1, JavaType::Void,
                [this](JavaInstance&, const JavaArgs& a) {
                  added.push_back(a[0]);
                  return JavaValue{};
                })
        .Method("join", 2, JavaType::String,
                [](JavaInstance&, const JavaArgs& a) { return JavaValue{a[0] + "|" + a[1]}; })
        .Method("fail", 0, JavaType::Void,
                [](JavaInstance&, const JavaArgs&) -> JavaValue {
                  // An error that already names a Java class reaches the caller with that class
                  // and text; the plain C++ exception in "crash" is the contrasting case.
                  throw AndroidJavaException("java.io.IOException", "disk full");
                })
        .Method("crash", 0, JavaType::Void,
                [](JavaInstance&, const JavaArgs&) -> JavaValue { throw std::logic_error("bad state"); })
        .Method("nothing", 0, JavaType::Object, [](JavaInstance&, const JavaArgs&) { return JavaValue{}; })
        .StaticMethod("create", 1, JavaType::Object,
                      [this](const JavaArgs& a) {
                        // Looks the class up by name at call time. Capturing the definition in its
                        // own lambda would make it own itself and never be freed.
                        JavaRef o = JavaRuntime::NewInstance(JavaRuntime::FindClass("org.example.Counter"));
                        o->SetField("name", a[0]);
                        return JavaValue{o};
                      })
        .StaticMethod("version", 0, JavaType::String, [](const JavaArgs&) { return JavaValue{std::string("7")}; })
        .StaticField("shared", JavaType::Object, [this] { return JavaValue{shared}; })
        .StaticField("label", JavaType::String, [] { return JavaValue{std::string("counter")}; });
    JavaRuntime::DefineClass(c);
    // Made after the definition is complete. The static field's lambda reads the member each time
    // it is asked, so it still finds this instance.
    shared = JavaRuntime::NewInstance(c);
    shared->SetField("name", std::string("shared"));
  }
  void TearDown() override {
    shared.reset();
    // The lambdas in the class hold a pointer to the fixture, so the definitions have to go before
    // the fixture does.
    JavaRuntime::ResetForTests();
  }

  // Live proxies are compared with this starting count, so proxies held elsewhere do not disturb
  // the checks.
  int baseline = 0;
  JavaRef shared;
  // Records the arguments that reached "add", which also shows when a refused call never ran.
  std::vector<std::string> added;
};

TEST_F(JavaBridgeTest, StaticAndInstanceCallsWithStringAndObjectResults) {
  AndroidJavaClass cls("org.example.Counter");
  ASSERT_FALSE(cls.IsNull());
  EXPECT_EQ(cls.className(), "org.example.Counter");
  EXPECT_EQ(cls.CallStatic<std::string>("version"), "7");
  EXPECT_EQ(cls.GetStatic<std::string>("label"), "counter");

  // The result type chooses how the answer is wrapped: an object reference becomes a proxy of its
  // own.
  AndroidJavaObject made = cls.CallStatic<AndroidJavaObject>("create", "made");
  ASSERT_FALSE(made.IsNull());
  EXPECT_EQ(made.Call<std::string>("getName"), "made");
  // Literals, std::string and, further down, std::string_view all arrive as Java strings. Without
  // a result type the call asks for void.
  made.Call("add", std::string("one"));
  made.Call("add", "two");
  EXPECT_EQ(added, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(made.Call<std::string>("join", "a", std::string_view("b")), "a|b");
  EXPECT_EQ(made.Get<std::string>("name"), "made");

  AndroidJavaObject fromField = cls.GetStatic<AndroidJavaObject>("shared");
  // The proxy refers to the very instance the fixture made, not to a copy.
  EXPECT_EQ(fromField.GetRawObject(), shared);
  EXPECT_EQ(fromField.Call<std::string>("getName"), "shared");
  // Static members are reachable through an object proxy too.
  EXPECT_EQ(fromField.CallStatic<std::string>("version"), "7");

  // Takes the registered constructor, while the objects above came from the static factory.
  AndroidJavaObject constructed("org.example.Counter", "built");
  EXPECT_EQ(constructed.Call<std::string>("getName"), "built");
}

TEST_F(JavaBridgeTest, AJavaNullReadsAsAnEmptyResult) {
  AndroidJavaObject made = AndroidJavaClass("org.example.Counter").CallStatic<AndroidJavaObject>("create", "x");
  AndroidJavaObject none = made.Call<AndroidJavaObject>("nothing");
  // A null result still gives a proxy, which must be checked with IsNull() before it is used.
  EXPECT_TRUE(none.IsNull());
  // The field was never set on this instance, and a string read turns that null into an empty
  // string.
  EXPECT_EQ(made.Get<std::string>("unset"), "");
}

TEST_F(JavaBridgeTest, UnknownMembersLogAnErrorAndGiveEmptyResults) {
  LogCapture errors(LogType::Error);
  AndroidJavaClass cls("org.example.Counter");
  AndroidJavaObject made = cls.CallStatic<AndroidJavaObject>("create", "x");
  struct Case {
    const char* what;
    std::function<bool()> call;  // true when the result is empty
    const char* logged;
  };
  // Several cases name members that do exist but ask for them with another argument count or
  // result kind. These count as unknown too: "label" is a string field, so asking for it as an
  // object finds no field.
  std::vector<Case> cases = {
      {"unknown method", [&] { return made.Call<std::string>("size").empty(); }, "NoSuchMethodError"},
      {"wrong argument count", [&] { return made.Call<std::string>("join", "a").empty(); }, "join(1 String)"},
      {"wrong result kind", [&] { return made.Call<AndroidJavaObject>("getName").IsNull(); },
       "getName(0 String) returning java.lang.Object"},
      {"void asked for a string", [&] { return made.Call<std::string>("add", "z").empty(); }, "NoSuchMethodError"},
      {"unknown static", [&] { return cls.CallStatic<std::string>("nope").empty(); }, "NoSuchMethodError"},
      {"unknown static field", [&] { return cls.GetStatic<AndroidJavaObject>("label").IsNull(); },
       "NoSuchFieldError"},
      {"instance call on a class", [&] { return cls.Call<std::string>("getName").empty(); }, "holds a class"},
  };
  for (const auto& c : cases) {
    // Cleared before each case, so exactly one error must come from that call alone.
    errors.messages.clear();
    EXPECT_TRUE(c.call()) << c.what;
    ASSERT_EQ(errors.messages.size(), 1u) << c.what;
    EXPECT_NE(errors.messages[0].find(c.logged), std::string::npos) << c.what << ": " << errors.messages[0];
  }
  EXPECT_TRUE(added.empty());  // "add" with a string result never reached the method
}

TEST_F(JavaBridgeTest, UnknownClassesAndNullProxiesLogAndAnswerNothing) {
  LogCapture errors(LogType::Error);
  AndroidJavaClass missing("org.example.Missing");
  EXPECT_TRUE(missing.IsNull());
  ASSERT_EQ(errors.messages.size(), 1u);
  EXPECT_EQ(errors.messages[0], "AndroidJavaClass: java.lang.ClassNotFoundException: org.example.Missing");
  // A proxy without a class stays usable: each call logs an error and gives an empty result
  // instead of throwing.
  EXPECT_EQ(missing.CallStatic<std::string>("version"), "");
  missing.Call("add", "x");
  EXPECT_TRUE(missing.GetStatic<AndroidJavaObject>("shared").IsNull());
  // One error from the failed lookup and one from each of the three calls after it.
  EXPECT_EQ(errors.messages.size(), 4u);
  // The class has only a constructor with one argument, so two arguments find none and the proxy
  // stays null.
  AndroidJavaObject noCtor("org.example.Counter", "a", "b");
  EXPECT_TRUE(noCtor.IsNull());
  EXPECT_NE(errors.messages.back().find("no constructor <init>(2 String)"), std::string::npos);
  // Both failed proxies are still in scope here, yet neither counts, because a null proxy holds no
  // reference.
  EXPECT_EQ(JavaRuntime::LiveProxyCount(), baseline);
}

TEST_F(JavaBridgeTest, ErrorLinesNeverCarryArgumentValues) {
  LogCapture errors(LogType::Error);
  AndroidJavaObject made = AndroidJavaClass("org.example.Counter").CallStatic<AndroidJavaObject>("create", "x");
  // The class has no such method, so the call is bound to be logged. The line may describe the
  // arguments by count and type but must not show their text.
  made.Call("sign", "SECRET-KEY-123", "payload");
  ASSERT_EQ(errors.messages.size(), 1u);
  EXPECT_EQ(errors.messages[0].find("SECRET"), std::string::npos);
  EXPECT_NE(errors.messages[0].find("sign(2 String)"), std::string::npos);
}

TEST_F(JavaBridgeTest, JavaErrorsReachTheCaller) {
  AndroidJavaObject made = AndroidJavaClass("org.example.Counter").CallStatic<AndroidJavaObject>("create", "x");
  try {
    made.Call("fail");
    FAIL() << "no error";
  } catch (const AndroidJavaException& e) {
    EXPECT_EQ(e.javaClass(), "java.io.IOException");
    EXPECT_EQ(e.message(), "disk full");
    // The full text is the Java class and the message joined by a colon and a space.
    EXPECT_STREQ(e.what(), "java.io.IOException: disk full");
  }
  try {
    made.Call("crash");
    FAIL() << "no error";
  } catch (const AndroidJavaException& e) {
    // A C++ exception with no Java class of its own is passed on as a RuntimeException that keeps
    // its text.
    EXPECT_EQ(e.javaClass(), "java.lang.RuntimeException");
    EXPECT_EQ(e.message(), "bad state");
  }
  // The proxy is still usable after a Java error.
  EXPECT_EQ(made.Call<std::string>("getName"), "x");
}

TEST_F(JavaBridgeTest, ProxiesReleaseTheirReferenceOnDisposeMoveAndDestruction) {
  {
    AndroidJavaClass cls("org.example.Counter");
    // A class proxy counts as one live reference, just like an object proxy.
    EXPECT_EQ(JavaRuntime::LiveProxyCount(), baseline + 1);
    AndroidJavaObject a = cls.GetStatic<AndroidJavaObject>("shared");
    EXPECT_EQ(JavaRuntime::LiveProxyCount(), baseline + 2);
    AndroidJavaObject b = std::move(a);
    EXPECT_TRUE(a.IsNull());  // NOLINT(bugprone-use-after-move): a moved-from proxy is null by contract
    // A move hands the reference over, so the total stays at two: the class and b.
    EXPECT_EQ(JavaRuntime::LiveProxyCount(), baseline + 2);
    b.Dispose();
    // The second call has nothing left to release; the count below falls by one, not by two.
    b.Dispose();
    EXPECT_TRUE(b.IsNull());
    EXPECT_EQ(JavaRuntime::LiveProxyCount(), baseline + 1);
    AndroidJavaObject c = cls.CallStatic<AndroidJavaObject>("create", "c");
    c = cls.CallStatic<AndroidJavaObject>("create", "d");  // the old reference goes
    // Two remain, the class and c: the object named "c" was released when "d" took its place, and
    // the temporary gave its reference away.
    EXPECT_EQ(JavaRuntime::LiveProxyCount(), baseline + 2);
    EXPECT_EQ(c.Call<std::string>("getName"), "d");
  }
  EXPECT_EQ(JavaRuntime::LiveProxyCount(), baseline);
  LogCapture errors(LogType::Error);
  // The class proxy is a temporary that ends with this statement, while the object proxy has its
  // own reference and lives on.
  AndroidJavaObject gone = AndroidJavaClass("org.example.Counter").GetStatic<AndroidJavaObject>("shared");
  gone.Dispose();
  // Calling through a disposed proxy is logged as a null pointer error and answers with an empty
  // string; it does not throw.
  EXPECT_EQ(gone.Call<std::string>("getName"), "");
  ASSERT_EQ(errors.messages.size(), 1u);
  EXPECT_NE(errors.messages[0].find("NullPointerException"), std::string::npos);
}

TEST_F(JavaBridgeTest, RedefiningAndRemovingClasses) {
  auto other = std::make_shared<JavaClassDef>("org.example.Counter");
  other->StaticMethod("version", 0, JavaType::String, [](const JavaArgs&) { return JavaValue{std::string("8")}; });
  // Keeps the old definition alive after it is replaced, so its address cannot be reused by
  // another one and the comparison below stays meaningful.
  auto before = JavaRuntime::FindClass("org.example.Counter");
  JavaRuntime::DefineClass(other);
  EXPECT_EQ(AndroidJavaClass("org.example.Counter").CallStatic<std::string>("version"), "8");
  // With a pointer, removal works only while that definition is still the current one, so a late
  // owner cannot remove its successor's class.
  EXPECT_FALSE(JavaRuntime::RemoveClass("org.example.Counter", before.get()));  // no longer the defined one
  EXPECT_TRUE(JavaRuntime::RemoveClass("org.example.Counter", other.get()));
  EXPECT_EQ(JavaRuntime::FindClass("org.example.Counter"), nullptr);
  EXPECT_FALSE(JavaRuntime::RemoveClass("org.example.Counter"));
}

TEST(JavaMessages, ReachNamedSceneObjectsOnTheMainThreadInOrder) {
  ManualClock clock;
  Engine engine(clock);
  // Attached by hand because this test creates no proxy, which would otherwise do it.
  JavaRuntime::AttachEngine(engine);
  auto go = GameObject::Create("SDKReceiver");
  auto* sink = go->AddComponent<JavaMessageSink>();
  sink->Listen("OnInitCallBack");
  std::thread::id deliveredOn;
  // Stores the thread that runs the handler, to be compared with the test's own thread at the end.
  sink->OnMessage("Where", [&](const std::string&) { deliveredOn = std::this_thread::get_id(); });

  std::thread worker([] {
    // Twenty numbered messages make any change of order visible in the comparison below.
    for (int i = 0; i < 20; ++i) JavaRuntime::SendMessage("SDKReceiver", "OnInitCallBack", std::to_string(i));
    JavaRuntime::SendMessage("SDKReceiver", "Where", "");
  });
  // All messages have been sent once the worker is joined, so an empty list afterwards means they
  // are waiting and not merely late.
  worker.join();
  EXPECT_TRUE(sink->received.empty());  // nothing before the next frame
  engine.Step();
  std::vector<std::string> expected;
  for (int i = 0; i < 20; ++i) expected.push_back(std::to_string(i));
  EXPECT_EQ(sink->TextsOf("OnInitCallBack"), expected);
  EXPECT_EQ(deliveredOn, std::this_thread::get_id());
}

TEST(JavaMessages, AProxyOnTheMainThreadAttachesTheEngineAndItsEndDetachesIt) {
  LogCapture warnings(LogType::Warning);
  // Drops any engine attached by an earlier test, so that the proxy below has to do the attaching.
  JavaRuntime::ResetForTests();
  auto cls = std::make_shared<JavaClassDef>("org.example.Empty");
  JavaRuntime::DefineClass(cls);
  {
    // The clock and engine end with this block, which is what puts the later message after the
    // engine's end.
    ManualClock clock;
    Engine engine(clock);
    AndroidJavaClass proxy("org.example.Empty");  // attaches the current engine
    auto* sink = GameObject::Create("Receiver")->AddComponent<JavaMessageSink>();
    sink->Listen("Ping");
    JavaRuntime::SendMessage("Receiver", "Ping", "a");
    engine.Step();
    EXPECT_EQ(sink->TextsOf("Ping"), std::vector<std::string>{"a"});
  }
  // Forgets earlier warnings, so that the single one expected below can only come from the next
  // send.
  warnings.messages.clear();
  // No engine is left to deliver to, so the message is dropped at once. The warning says so
  // without repeating the text.
  JavaRuntime::SendMessage("Receiver", "Ping", "secret-payload");
  ASSERT_EQ(warnings.messages.size(), 1u);
  EXPECT_NE(warnings.messages[0].find("dropped"), std::string::npos);
  EXPECT_EQ(warnings.messages[0].find("secret-payload"), std::string::npos);
  JavaRuntime::ResetForTests();
}

}  // namespace
}  // namespace host
