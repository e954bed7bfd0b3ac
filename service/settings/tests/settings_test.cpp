/*
 * Exercises the settings layer from end to end over a temporary registry. It covers the store's
 * case rules and machine-wide defaults, the two string readers over hives written with and without
 * terminating zeros, the automation class, and the catalogue's lookups. ScopedRegistry and
 * ScopedEnv keep each test's hive files and environment variables apart. The Readers fixture
 * writes both hive files directly, so the readers meet data as other programs may have left it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <set>
#include <thread>

#include "platform/automation/class_registry.h"
#include "platform/registry/case_fold.h"
#include "platform/registry/hive_store.h"
#include "platform/registry/registry.h"
#include "platform/testing/temp_dir.h"
#include "platform/ui/fake_ui.h"
#include "service/settings/catalogue.h"
#include "service/settings/registry_class.h"
#include "service/settings/registry_reader.h"
#include "service/settings/settings.h"

namespace dovetrace::settings {
namespace {

using automation::Variant;
using registry::Root;
using testing::ScopedEnv;
using testing::ScopedRegistry;

// The 32-bit root handles that automation callers pass. The casts keep the bit patterns of the
// handles in a signed int32.
constexpr std::int32_t kCurrentUser = static_cast<std::int32_t>(0x80000001);
constexpr std::int32_t kLocalMachine = static_cast<std::int32_t>(0x80000002);

TEST(SettingsStore, SectionsAndKeysAreOneWhateverTheirLetterCase) {
  ScopedRegistry registry;
  SaveSetting("Quorvel", "Dovetrace\\Bluemarrow", "ClickThroNum", "3");
  // The last spelling doubles and trails backslashes. Key paths are split into segments, so it
  // still names the same key.
  for (const char* section : {"Dovetrace\\Bluemarrow", "dovetrace\\bluemarrow", "DOVETRACE\\BLUEMARROW",
                              "Dovetrace\\\\Bluemarrow\\"}) {
    EXPECT_EQ(GetSetting("Quorvel", section, "ClickThroNum", "0"), "3") << section;
    // Application and key names ignore letter case as well.
    EXPECT_EQ(GetSetting("QUORVEL", section, "clickthronum", "0"), "3") << section;
  }
  // Saving under another letter case overwrites the existing value instead of adding a second one.
  SaveSetting("quorvel", "dovetrace\\bluemarrow", "CLICKTHRONUM", "4");
  EXPECT_EQ(GetSetting("Quorvel", "Dovetrace\\Bluemarrow", "ClickThroNum"), "4");
  EXPECT_EQ(registry::value_names(Root::CurrentUser, settings_key_path("Quorvel", "Dovetrace\\Bluemarrow")),
            std::vector<std::string>{"ClickThroNum"})
      << "one value, first spelling kept";
  // Reads through the raw registry layer to confirm the store's fixed key layout under the
  // settings key.
  EXPECT_EQ(registry::get_value(Root::CurrentUser,
                                "Software\\VB and VBA Program Settings\\Quorvel\\Dovetrace\\Bluemarrow", "ClickThroNum"),
            "4");
}

TEST(SettingsStore, MissingValuesGiveTheCallersDefaultAndDeletingWorksOnBothLevels) {
  ScopedRegistry registry;
  EXPECT_EQ(GetSetting("Quorvel", "Dovetrace", "DisplayBy", "LNFN"), "LNFN");
  EXPECT_EQ(GetSetting("Quorvel", "Dovetrace", "DisplayBy"), "");
  // After this save the value is present but empty, so the caller's default no longer applies.
  SaveSetting("Quorvel", "Dovetrace", "DisplayBy", "");
  EXPECT_EQ(GetSetting("Quorvel", "Dovetrace", "DisplayBy", "LNFN"), "") << "a stored empty text is a value";
  SaveSetting("Quorvel", "Dovetrace", "InsertFormat", "<FullName>\r\n<Phone>");
  SaveSetting("Quorvel", "Dovetrace\\Bluemarrow", "SmartTagMenuLevel", "2");

  // Deletion matches the value name ignoring case. The second delete finds nothing and returns
  // false.
  EXPECT_TRUE(DeleteSetting("Quorvel", "Dovetrace", "displayby"));
  EXPECT_FALSE(DeleteSetting("Quorvel", "Dovetrace", "DisplayBy"));
  EXPECT_EQ(GetSetting("Quorvel", "Dovetrace", "DisplayBy", "LNFN"), "LNFN");
  // Deleting without a key removes the section key and its subkeys. The subsection's value
  // therefore falls back to its default too.
  EXPECT_TRUE(DeleteSetting("Quorvel", "DOVETRACE"));
  EXPECT_EQ(GetSetting("Quorvel", "Dovetrace", "InsertFormat", "x"), "x");
  EXPECT_EQ(GetSetting("Quorvel", "Dovetrace\\Bluemarrow", "SmartTagMenuLevel", "1"), "1") << "subsections go along";
  EXPECT_FALSE(DeleteSetting("Quorvel", "Dovetrace"));

  // Each empty name is rejected before any registry access.
  EXPECT_THROW((void)GetSetting("Quorvel", "", "DisplayBy"), automation::AutomationError);
  EXPECT_THROW(SaveSetting("", "Dovetrace", "DisplayBy", "x"), automation::AutomationError);
  EXPECT_THROW(SaveSetting("Quorvel", "Dovetrace", "", "x"), automation::AutomationError);
}

// Two users of one machine whose administrator (or package) set a machine-wide default: each reads
// it until they set a value of their own, and nobody's saves reach the machine's file.
TEST(SettingsStore, MachineWideDefaultsServeEveryUserWithoutAValueOfTheirOwn) {
  testing::TempDir folder;
  const auto machine_file = folder.write("etc/HKEY_LOCAL_MACHINE.reg",
                                         "; shipped by the package\n"
                                         "[Software\\VB and VBA Program Settings\\Quorvel\\Dovetrace\\Bluemarrow]\n"
                                         "\"SmartTagMenuLevel\"=\"2\"\n");
  const auto machine_text = testing::read_file(machine_file);
  // The per-user registry directory variable is emptied, and the machine directory points at the
  // temporary etc folder. Simulated users then differ only in XDG_CONFIG_HOME, whose quorvel
  // folder receives that user's hive file, as the existence check below confirms.
  ScopedEnv private_both("DOVETRACE_REGISTRY_DIR", "");
  ScopedEnv machine("DOVETRACE_MACHINE_REGISTRY_DIR", (folder.path() / "etc").string());
  // Each call switches the simulated user by pointing XDG_CONFIG_HOME at a folder named after that
  // user.
  const auto as_user = [&](const char* name) {
    return std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", (folder.path() / name / ".config").string());
  };
  // The lower-case section shows that machine defaults also match ignoring case. The caller's "1"
  // appears only when neither hive has the value.
  const auto level = [] { return GetSetting("Quorvel", "dovetrace\\bluemarrow", "SmartTagMenuLevel", "1"); };

  auto user = as_user("ann");
  EXPECT_EQ(level(), "2") << "a new user gets the machine's default";
  EXPECT_EQ(GetSetting("Quorvel", "Dovetrace", "DisplayBy", "LNFN"), "LNFN") << "no machine default: the caller's";
  SaveSetting("Quorvel", "Dovetrace\\Bluemarrow", "SmartTagMenuLevel", "1");
  EXPECT_EQ(level(), "1") << "the user's own value wins";
  SaveSetting("Quorvel", "Dovetrace\\Bluemarrow", "SmartTagMenuLevel", "");
  EXPECT_EQ(level(), "") << "even an empty one";

  user = as_user("bob");
  EXPECT_EQ(level(), "2") << "another user still reads the machine's";
  user = as_user("ann");
  EXPECT_TRUE(DeleteSetting("Quorvel", "Dovetrace\\Bluemarrow", "SmartTagMenuLevel"));
  EXPECT_EQ(level(), "2") << "deleting the user's value brings the machine's back";
  EXPECT_FALSE(DeleteSetting("Quorvel", "Dovetrace\\Bluemarrow", "SmartTagMenuLevel")) << "the machine's stays";
  // The machine file's text is unchanged after all the saves and deletes above.
  EXPECT_EQ(testing::read_file(machine_file), machine_text);
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "ann/.config/quorvel/HKEY_CURRENT_USER.reg"));

  // A broken machine file is named to the users who read it, not skipped as if it were empty.
  folder.write("etc/HKEY_LOCAL_MACHINE.reg", "[Software\\VB and VBA Program Settings\\Quorvel\n");
  // An administrator's edit is seen as a hand edit is: at the next look after the recheck interval.
  std::this_thread::sleep_for(std::chrono::nanoseconds(registry::HiveStore::kRecheckIntervalNs) +
                              std::chrono::milliseconds(20));
  // The sleep above outlasts the hive store's recheck interval by 20 ms, so this read looks at the
  // rewritten machine file again.
  user = as_user("carol");
  try {
    (void)level();
    // Reached only when the read did not throw.
    ADD_FAILURE() << "a malformed machine file was read";
  } catch (const registry::RegistryError& e) {
    // The error names the machine file, not the user's.
    EXPECT_EQ(e.file(), folder.path() / "etc/HKEY_LOCAL_MACHINE.reg") << e.description();
  }
}

// Each reader in turn, over one hive written the way other programs may have left it.
class Readers : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registering in SetUp lets maker_class create the class by class id in every Readers test.
    register_settings_classes();
    // The hive files are written in the registry text format. The "\\0" in each C++ literal puts a
    // backslash and a zero in the file, which is the text form of a terminating zero that every
    // reader must drop.
    std::ofstream(registry::hive_file(Root::CurrentUser))
        << "[Software\\VB and VBA Program Settings\\Quorvel\\Scrivet]\n"
           "\"DatabaseDir\"=\"/srv/scrivet\\0\"\n"
           "\"ContactID\"=\"12\"\n";
    std::ofstream(registry::hive_file(Root::LocalMachine)) << "[Software\\Quorvel\\Dovetrace]\n"
                                                             "\"InstalledVersion\"=\"2.1\\0\"\n"
                                                             "\"UpdateURL\"=\"http://example.test/u\"\n"
                                                             "@=\"default value\"\n"
                                                             "[Software\\Quorvel\\Empty]\n";
  }

  // Creates a new object by class id and calls QueryValue by dispatch id 2, the way the smart tags
  // and the add-in call it.
  static std::string maker_class(std::int32_t root, const std::string& key, const std::string& name,
                                 const std::string& fallback) {
    auto object = automation::ClassRegistry::instance().create(QuorvelRegistry::kClassId);
    std::vector<Variant> args{Variant(root), Variant(key), Variant(name), Variant(fallback)};
    return object->invoke(2, automation::CallKind::Method, args).to_string();
  }

  // A member, so the temporary registry is built before SetUp runs and lasts until the fixture is
  // destroyed.
  ScopedRegistry registry;
};

TEST_F(Readers, TextWithAndWithoutTerminatingZeroReadsTheSame) {
  const std::string scrivet = "Software\\VB and VBA Program Settings\\Quorvel\\Scrivet";
  // The store reader, the viewer reader and the class all strip the terminating zero from
  // DatabaseDir and InstalledVersion, and all leave values without one intact.
  EXPECT_EQ(GetSetting("Quorvel", "Scrivet", "DatabaseDir"), "/srv/scrivet");
  EXPECT_EQ(GetSetting("Quorvel", "Scrivet", "ContactID"), "12");
  EXPECT_EQ(QuorvelGetSetting(kCurrentUser, scrivet, "DatabaseDir", ""), "/srv/scrivet");
  EXPECT_EQ(QuorvelGetSetting(kCurrentUser, scrivet, "ContactID", ""), "12");
  EXPECT_EQ(maker_class(kLocalMachine, "Software\\Quorvel\\Dovetrace", "InstalledVersion", ""), "2.1");
  EXPECT_EQ(maker_class(kLocalMachine, "Software\\Quorvel\\Dovetrace", "UpdateURL", ""), "http://example.test/u");
}

TEST_F(Readers, MissingKeysAndValuesGiveEmptyFromTheViewerReaderAndTheDefaultFromTheMakersClass) {
  struct Case {
    const char* name;
    std::int32_t root;
    const char* key;
    const char* value;
    const char* stored;  // nullptr: missing
  };
  // Both readers get each case with "fallback" as the default. The viewer reader ignores that
  // default and returns empty, while the class returns it. Present values come back the same from
  // both despite the mixed letter case.
  const Case cases[] = {
      {"present", kLocalMachine, "software\\QUORVEL\\dovetrace", "installedVERSION", "2.1"},
      {"key's default value", kLocalMachine, "Software\\Quorvel\\Dovetrace", "", "default value"},
      {"missing value", kLocalMachine, "Software\\Quorvel\\Dovetrace", "Nope", nullptr},
      {"key without values", kLocalMachine, "Software\\Quorvel\\Empty", "", nullptr},
      {"missing key", kLocalMachine, "Software\\Quorvel\\Nope", "InstalledVersion", nullptr},
      {"other hive", kCurrentUser, "Software\\Quorvel\\Dovetrace", "InstalledVersion", nullptr},
      {"unknown root", static_cast<std::int32_t>(0x80000000), "Software\\Quorvel\\Dovetrace", "InstalledVersion",
       nullptr},
  };
  // FakeUi records message boxes instead of showing them. The final check thus proves that no
  // missing case was treated as an error.
  ui::FakeUi fake;
  ui::ScopedUi installed(fake);
  for (const auto& c : cases) {
    EXPECT_EQ(QuorvelGetSetting(c.root, c.key, c.value, "fallback"), c.stored ? c.stored : "") << c.name;
    EXPECT_EQ(maker_class(c.root, c.key, c.value, "fallback"), c.stored ? c.stored : "fallback") << c.name;
  }
  EXPECT_TRUE(fake.messages().empty());
}

TEST_F(Readers, ViewerReaderShowsErrorsAndGivesEmpty) {
  // Appends a line the parser rejects, which makes the machine hive unreadable.
  std::ofstream(registry::hive_file(Root::LocalMachine), std::ios::app) << "garbage\n";
  ui::FakeUi fake;
  ui::ScopedUi installed(fake);
  EXPECT_EQ(QuorvelGetSetting(kLocalMachine, "Software\\Quorvel\\Dovetrace", "InstalledVersion", ""), "");
  ASSERT_EQ(fake.messages().size(), 1u);
  const auto& shown = fake.messages()[0];
  std::string file = registry::hive_file(Root::LocalMachine).string();
  // The shown text holds the error's number, then the parser's description with the file name and
  // line.
  EXPECT_EQ(shown.text, "Error in module: CRegistry::QuorvelGetSetting\r\nError Number: -2147023887\r\n"
                        "Error Description: " + file + ", line 6: expected a quoted value name, '@' or a [key] line");
  EXPECT_EQ(shown.icon, ui::Icon::Exclamation);
  EXPECT_EQ(shown.buttons, ui::Buttons::Ok);

  // Unlike the viewer reader, the class lets the RegistryError reach its caller.
  EXPECT_THROW(maker_class(kLocalMachine, "Software\\Quorvel\\Dovetrace", "InstalledVersion", "x"),
               registry::RegistryError)
      << "the maker's class lets its caller see the error";
}

TEST(RegistryClass, IsCreatableByProgIdAndClassIdAndCallableByName) {
  ScopedRegistry registry;
  register_settings_classes();
  auto& classes = automation::ClassRegistry::instance();
  EXPECT_TRUE(classes.contains("Quorvel.Registry"));
  // The class id is found without its braces and in lower case.
  EXPECT_TRUE(classes.contains("9a3e946d-f5bf-483f-badc-39f0d04ea1a4"));
  registry::set_value(Root::CurrentUser, "Software\\X", "V", "1");
  auto object = classes.create("Quorvel.Registry");
  EXPECT_EQ(object->call("QueryValue", {Variant(kCurrentUser), Variant("Software\\X"), Variant("V"), Variant("d")})
                .to_string(),
            "1");
  EXPECT_TRUE(object->call("KeyExists", {Variant(kCurrentUser), Variant("software\\x")}).to_bool());
  EXPECT_FALSE(object->call("KeyExists", {Variant(kCurrentUser), Variant("Software\\Y")}).to_bool());
  // One argument where QueryValue needs four makes expect_args throw.
  EXPECT_THROW(object->call("QueryValue", {Variant(kCurrentUser)}), automation::AutomationError);
}

TEST(Catalogue, HoldsEverySettingOnceWithTheDefaultsReadersUse) {
  testing::TempDir home;
  ScopedEnv home_env("HOME", home.path().string());
  {
    // An empty XDG_DATA_HOME counts as unset, so the default falls back to HOME's .local/share.
    ScopedEnv unset("XDG_DATA_HOME", "");
    EXPECT_EQ(find_store_setting("Dovetrace", "CommonPath")->default_value,
              (home.path() / ".local/share/quorvel/common").string());
  }
  // This is set after the first lookup, yet the next lookup sees it, because the catalogue is
  // rebuilt on every call.
  ScopedEnv data_home("XDG_DATA_HOME", "/data");
  EXPECT_EQ(find_store_setting("dovetrace", "commonpath")->default_value, "/data/quorvel/common");
  EXPECT_EQ(find_store_setting("Dovetrace", "InsertFormat")->default_value,
            "<FullName>\r\n<Street>\r\n<City>, <State>  <Zip>\r\n<Phone>");
  EXPECT_EQ(find_store_setting("DOVETRACE\\bluemarrow", "SmartTagMenuLevel")->default_value, "1");
  EXPECT_EQ(find_store_setting("Dovetrace\\Bluemarrow", "WSDL_URL")->default_value, std::nullopt);
  // A key is found only in its own section; a near match gives nullopt.
  EXPECT_EQ(find_store_setting("Dovetrace", "SmartTagMenuLevel"), std::nullopt) << "wrong section";
  // Where no installed version is stored, the programs are the build's version.
  EXPECT_EQ(find_registry_value(Root::LocalMachine, "SOFTWARE\\quorvel\\dovetrace", "installedversion")->default_value,
            std::string(build_version()));
  // The same key path under the other root is not catalogued.
  EXPECT_EQ(find_registry_value(Root::CurrentUser, "Software\\Quorvel\\Dovetrace", "InstalledVersion"), std::nullopt);

  // Every store entry and registry value goes into one case-folded set, and a failed insert flags
  // a duplicate. Registry entries are prefixed with their root's name, so one path under two roots
  // does not count as a duplicate.
  std::set<std::string> seen;
  for (const auto& s : store_settings())
    EXPECT_TRUE(seen.insert(registry::fold_case(s.section + "|" + s.key)).second) << s.section << " " << s.key;
  for (const auto& v : registry_values())
    EXPECT_TRUE(seen.insert(registry::fold_case(std::string(registry::root_name(v.root)) + v.key_path + "|" + v.value_name)).second)
        << v.key_path << " " << v.value_name;
}

}  // namespace
}  // namespace dovetrace::settings
