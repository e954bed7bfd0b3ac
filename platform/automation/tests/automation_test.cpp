#include <gtest/gtest.h>

#include "platform/automation/class_registry.h"
#include "platform/automation/object.h"

namespace dovetrace::automation {
namespace {

class Counter : public Object {
 public:
  std::int32_t value = 0;

  Variant invoke(std::string_view m, CallKind k, std::span<Variant> a) override { return table().invoke(*this, m, k, a); }
  Variant invoke(DispId id, CallKind k, std::span<Variant> a) override { return table().invoke(*this, id, k, a); }

 private:
  static const DispatchTable<Counter>& table() {
    static const auto t = DispatchTable<Counter>()
                              .property("Value", [](Counter& c, auto) { return Variant(c.value); },
                                        [](Counter& c, const Variant& v) { c.value = v.to_int32(); }, 0)
                              .method("AddTo", [](Counter& c, std::span<Variant> a) {
                                expect_args(a, 1, "AddTo");
                                a[0] = Variant(a[0].to_int32() + c.value);  // writes back through the reference
                                return Variant();
                              }, 7);
    return t;
  }
};

TEST(Variant, ConvertsLikeAutomation) {
  EXPECT_EQ(Variant(true).to_string(), "True");
  EXPECT_EQ(Variant(std::int16_t{-3}).to_string(), "-3");
  EXPECT_EQ(Variant(1.5).to_string(), "1.5");
  EXPECT_EQ(Variant(" 42 ").to_int32(), 42);
  EXPECT_EQ(Variant("2.5").to_int32(), 2);  // rounds half to even
  EXPECT_EQ(Variant("3.5").to_int16(), 4);
  EXPECT_DOUBLE_EQ(Variant("1.5").to_double(), 1.5);
  EXPECT_TRUE(Variant("true").to_bool());
  EXPECT_FALSE(Variant("0").to_bool());
  EXPECT_EQ(Variant().to_string(), "");
  for (const char* bad : {"", "abc", "1x", "0x10"}) {
    try {
      (void)Variant(bad).to_double();
      ADD_FAILURE() << bad;
    } catch (const AutomationError& e) {
      EXPECT_EQ(e.number(), errors::kTypeMismatch) << bad;
    }
  }
  EXPECT_THROW((void)Variant("40000").to_int16(), AutomationError);
}

TEST(Object, MembersByNameIgnoringCaseAndByDispatchId) {
  Counter c;
  c.put("value", Variant(5));
  EXPECT_EQ(c.get("VALUE").to_int32(), 5);
  std::vector<Variant> args{Variant(10)};
  c.invoke(7, CallKind::Method, args);
  EXPECT_EQ(args[0].to_int32(), 15);
  EXPECT_EQ(c.invoke(0, CallKind::PropertyGet, {}).to_int32(), 5);
  try {
    c.call("Missing");
    FAIL();
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.number(), errors::kUnknownName);
  }
  EXPECT_THROW(c.call("AddTo"), AutomationError);
}

TEST(ClassRegistry, CreatesByProgIdOrClassIdAndRefusesUnknownClasses) {
  auto& registry = ClassRegistry::instance();
  registry.add({"Test.Counter", "{11111111-2222-3333-4444-555555555555}", [] { return std::make_shared<Counter>(); }});
  EXPECT_NE(std::dynamic_pointer_cast<Counter>(registry.create("test.counter")), nullptr);
  EXPECT_NE(registry.create("{11111111-2222-3333-4444-555555555555}"), nullptr);
  EXPECT_NE(registry.create("11111111-2222-3333-4444-555555555555"), nullptr);
  auto a = registry.create("Test.Counter"), b = registry.create("Test.Counter");
  EXPECT_NE(a, b);
  try {
    (void)registry.create("Nobody.Home");
    FAIL();
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.number(), errors::kClassNotRegistered);
    EXPECT_EQ(e.description(), "Class not registered");
  }
  registry.remove("Test.Counter");
  EXPECT_FALSE(registry.contains("{11111111-2222-3333-4444-555555555555}"));
}

}  // namespace
}  // namespace dovetrace::automation
