/*
 * Tests the automation layer through two small objects. Counter has a Value property at dispatch
 * id 0 and an AddTo method at id 7 that writes its result back into its argument. Letters is a
 * three-item collection whose _NewEnum can only be reached by name and is built from Count and
 * Item. The tests cover Variant conversions, member lookup by name and by id, creating and
 * removing registry classes, and enumeration both through for_each_item and as a script would
 * drive it.
 */
#include <gtest/gtest.h>

#include "platform/automation/class_registry.h"
#include "platform/automation/enumerator.h"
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
  // "3.5" rounds to 4, its even neighbour.
  EXPECT_EQ(Variant("3.5").to_int16(), 4);
  EXPECT_DOUBLE_EQ(Variant("1.5").to_double(), 1.5);
  EXPECT_TRUE(Variant("true").to_bool());
  EXPECT_FALSE(Variant("0").to_bool());
  EXPECT_EQ(Variant().to_string(), "");
  // An empty string, a non-number, a number with trailing letters and a hex string must each raise
  // a type mismatch rather than return zero.
  for (const char* bad : {"", "abc", "1x", "0x10"}) {
    try {
      (void)Variant(bad).to_double();
      ADD_FAILURE() << bad;
    } catch (const AutomationError& e) {
      EXPECT_EQ(e.number(), errors::kTypeMismatch) << bad;
    }
  }
  // 40000 is outside the 16-bit range, so the conversion throws.
  EXPECT_THROW((void)Variant("40000").to_int16(), AutomationError);
}

TEST(Object, MembersByNameIgnoringCaseAndByDispatchId) {
  Counter c;
  // The lower-case name "value" reaches the Value setter.
  c.put("value", Variant(5));
  EXPECT_EQ(c.get("VALUE").to_int32(), 5);
  std::vector<Variant> args{Variant(10)};
  // Calling AddTo by id 7 with 10 in the argument writes 10 + 5 = 15 back into args[0].
  c.invoke(7, CallKind::Method, args);
  EXPECT_EQ(args[0].to_int32(), 15);
  // Id 0 is Value, so a get returns 5.
  EXPECT_EQ(c.invoke(0, CallKind::PropertyGet, {}).to_int32(), 5);
  try {
    c.call("Missing");
    FAIL();
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.number(), errors::kUnknownName);
  }
  // AddTo with no arguments fails expect_args.
  EXPECT_THROW(c.call("AddTo"), AutomationError);
}

TEST(ClassRegistry, CreatesByProgIdOrClassIdAndRefusesUnknownClasses) {
  auto& registry = ClassRegistry::instance();
  // The registry is a singleton shared by every test, so this test removes its class again at the
  // end.
  registry.add({"Test.Counter", "{11111111-2222-3333-4444-555555555555}", [] { return std::make_shared<Counter>(); }});
  EXPECT_NE(std::dynamic_pointer_cast<Counter>(registry.create("test.counter")), nullptr);
  EXPECT_NE(registry.create("{11111111-2222-3333-4444-555555555555}"), nullptr);
  // The same class id without braces still finds the entry, because normalize strips the braces.
  EXPECT_NE(registry.create("11111111-2222-3333-4444-555555555555"), nullptr);
  auto a = registry.create("Test.Counter"), b = registry.create("Test.Counter");
  // Each create runs the factory again, so two creates give two separate objects.
  EXPECT_NE(a, b);
  try {
    (void)registry.create("Nobody.Home");
    FAIL();
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.number(), errors::kClassNotRegistered);
    EXPECT_EQ(e.description(), "Class not registered");
  }
  // Removing by ProgID removes the whole entry, so its class id no longer resolves either.
  registry.remove("Test.Counter");
  EXPECT_FALSE(registry.contains("{11111111-2222-3333-4444-555555555555}"));
}

// A collection that offers _NewEnum only by name, as some late-bound objects do.
class Letters : public Object {
 public:
  Variant invoke(std::string_view m, CallKind k, std::span<Variant> a) override {
    static const auto t = DispatchTable<Letters>()
                              .property("Count", [](Letters&, auto) { return Variant(std::int32_t{3}); })
                              .method("Item", [](Letters&, std::span<Variant> args) {
                                expect_args(args, 1, "Item");
                                // Item(i) returns the i-th letter; for i = 2 that is 'a' + 2 - 1 =
                                // 'b'.
                                return Variant(std::string(1, static_cast<char>('a' + args[0].to_int32() - 1)));
                              })
                              .property("_NewEnum", [](Letters& self, auto) {
                                return Variant(std::make_shared<Enumerator>(items_by_index(self)));
                              });
    return t.invoke(*this, m, k, a);
  }
};

TEST(Enumerator, WalksByNameOrDispatchIdAndScriptsCanDriveIt) {
  Letters letters;
  std::string walked;
  // Letters does not override the dispatch-id invoke, so asking for id -4 raises unknown name and
  // for_each_item falls back to "_NewEnum" by name.
  for_each_item(letters, [&](const Variant& v) { walked += v.to_string(); });
  EXPECT_EQ(walked, "abc");

  // What a script does step by step: Next until AtEnd, Skip past the end, Reset, Clone keeps its place.
  auto e = letters.get("_NewEnum").as<Enumerator>();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->call("Next"), Variant("a"));
  // The clone is taken after one Next, so it starts at "b" whatever the original does afterwards.
  auto clone = e->call("Clone").as<Enumerator>();
  // Skipping 5 from position 1 clamps to the end of the three items.
  e->call("Skip", {std::int32_t{5}});
  EXPECT_TRUE(e->get("AtEnd").to_bool());
  // Next past the end returns Empty, not an error.
  EXPECT_TRUE(e->call("Next").is_empty());
  EXPECT_EQ(clone->call("Next"), Variant("b"));
  e->call("Reset");
  EXPECT_EQ(e->call("Next"), Variant("a"));
  EXPECT_THROW(e->call("Skip", {std::int32_t{-1}}), AutomationError);

  Counter not_a_collection;
  // Counter has neither id -4 nor a member named "_NewEnum", so the fallback by name throws as
  // well.
  EXPECT_THROW(for_each_item(not_a_collection, [](const Variant&) {}), AutomationError);
}

}  // namespace
}  // namespace dovetrace::automation
