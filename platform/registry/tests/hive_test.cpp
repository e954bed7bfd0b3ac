#include <gtest/gtest.h>

#include "platform/registry/error.h"
#include "platform/registry/hive.h"
#include "platform/registry/hive_text.h"

namespace dovetrace::registry {
namespace {

TEST(Hive, KeysAndValuesIgnoreLetterCaseAndKeepFirstSpelling) {
  Hive hive;
  hive.set_value("Software\\VB and VBA Program Settings\\Quorvel\\Dovetrace\\Bluemarrow", "SmartTagMenuLevel", "2");
  hive.set_value("Software\\Bücher\\Ärger", "Größe", "1");

  struct Case {
    const char* name;
    const char* path;
    const char* value_name;
    const char* expected;
  };
  const Case cases[] = {
      {"as written", "Software\\VB and VBA Program Settings\\Quorvel\\Dovetrace\\Bluemarrow", "SmartTagMenuLevel", "2"},
      {"lower case", "software\\vb and vba program settings\\quorvel\\dovetrace\\bluemarrow", "smarttagmenulevel", "2"},
      {"upper case", "SOFTWARE\\VB AND VBA PROGRAM SETTINGS\\QUORVEL\\DOVETRACE\\BLUEMARROW", "SMARTTAGMENULEVEL", "2"},
      {"stray backslashes", "\\Software\\\\VB and VBA Program Settings\\Quorvel\\Dovetrace\\Bluemarrow\\",
       "SmartTagMenuLevel", "2"},
      {"Latin-1 letters", "SOFTWARE\\BÜCHER\\äRGER", "GRÖßE", "1"},
  };
  for (const auto& c : cases) {
    const auto* value = hive.find_value(c.path, c.value_name);
    ASSERT_NE(value, nullptr) << c.name;
    EXPECT_EQ(value->data, c.expected) << c.name;
  }
  EXPECT_EQ(hive.find_value("Software\\Bucher\\Arger", "Größe"), nullptr) << "accents are not letter case";

  hive.set_value("SOFTWARE\\vb AND vba PROGRAM settings\\QUORVEL\\New", "X", "3");
  EXPECT_EQ(hive.find_key("software\\vb and vba program settings\\quorvel\\new")->path,
            "Software\\VB and VBA Program Settings\\Quorvel\\New");
  hive.set_value("software\\vb and vba program settings\\quorvel\\dovetrace\\bluemarrow", "SMARTTAGMENULEVEL", "4");
  EXPECT_EQ(hive.value_names("Software\\VB and VBA Program Settings\\Quorvel\\Dovetrace\\Bluemarrow"),
            std::vector<std::string>{"SmartTagMenuLevel"});
}

TEST(Hive, ListsAndDeletesWholeSubtrees) {
  Hive hive;
  hive.set_value("A\\B\\C", "v", "1");
  hive.set_value("A\\B2", "", "default");
  hive.set_value("A B", "w", "2");  // sorts between "A" and "A\B" by bytes
  EXPECT_EQ(hive.subkey_names(""), (std::vector<std::string>{"A", "A B"}));
  EXPECT_EQ(hive.subkey_names("a"), (std::vector<std::string>{"B", "B2"}));
  EXPECT_TRUE(hive.key_exists("A\\B"));
  EXPECT_TRUE(hive.key_exists(""));

  EXPECT_TRUE(hive.delete_key("a\\b"));
  EXPECT_FALSE(hive.key_exists("A\\B\\C"));
  EXPECT_FALSE(hive.delete_key("A\\B"));
  EXPECT_EQ(hive.subkey_names("A"), std::vector<std::string>{"B2"});
  EXPECT_TRUE(hive.delete_value("A\\B2", ""));
  EXPECT_FALSE(hive.delete_value("A\\B2", ""));
  EXPECT_TRUE(hive.key_exists("A\\B2")) << "a key outlives its last value";
  EXPECT_THROW(hive.set_value("", "v", "x"), RegistryError);
  EXPECT_THROW(hive.set_value("A\nB", "v", "x"), RegistryError);
}

TEST(HiveText, EveryByteStringSurvivesARoundTrip) {
  struct Case {
    const char* name;
    std::string data;
    std::string written;  // how it appears in the file
  };
  using namespace std::string_literals;
  const Case cases[] = {
      {"plain", "LNFN", R"("LNFN")"},
      {"empty", "", R"("")"},
      {"CR LF", "<FullName>\r\n<Street>", R"("<FullName>\r\n<Street>")"},
      {"quotes and backslashes", R"(C:\Program Files\"x")", R"("C:\\Program Files\\\"x\"")"},
      {"tab", "a\tb", R"("a\tb")"},
      {"terminating zero", "text\0"s, R"("text\0")"},
      {"inner zero then digit", "a\0"s "1", R"("a\01")"},
      {"other control characters", "\x01\x1f\x7f", R"("\x01\x1F\x7F")"},
      {"non-ASCII", "Zürich – 東京 🙂", R"("Zürich – 東京 🙂")"},
      {"bytes that are not UTF-8", "\xff\xc3(\xed\xa0\x80", R"("\xFF\xC3(\xED\xA0\x80")"},
      {"brackets and equals", "[x]=\"y\"", R"("[x]=\"y\"")"},
  };
  for (const auto& c : cases) {
    Hive hive;
    hive.set_value("Key", c.data, c.data);  // the same rules hold for value names
    hive.set_value("Key", "", c.data);
    std::string text = format_hive(hive, "test");
    if (!c.data.empty()) {
      EXPECT_NE(text.find(c.written + "=" + c.written + "\n"), std::string::npos) << c.name << "\n" << text;
    }
    EXPECT_NE(text.find("@=" + c.written + "\n"), std::string::npos) << c.name << "\n" << text;
    EXPECT_EQ(parse_hive(text, "test.reg"), hive) << c.name;
  }
}

TEST(HiveText, ReadsHandEditedFiles) {
  Hive hive = parse_hive(
      "\xEF\xBB\xBF; written by hand\r\n"
      "# another comment\r\n"
      "\r\n"
      "  [Software\\Quorvel\\Dovetrace]  \r\n"
      "\"InstalledVersion\" = \"1.0\"   \r\n"
      "@=\"default\"\r\n"
      "[software\\quorvel\\DOVETRACE]\r\n"
      "\"installedversion\"=\"2.0\"\r\n",
      "machine.reg");
  EXPECT_EQ(hive.find_value("Software\\Quorvel\\Dovetrace", "InstalledVersion")->data, "2.0");
  EXPECT_EQ(hive.find_value("Software\\Quorvel\\Dovetrace", "")->data, "default");
  EXPECT_EQ(hive.find_key("SOFTWARE\\QUORVEL\\DOVETRACE")->path, "Software\\Quorvel\\Dovetrace");
}

TEST(HiveText, MalformedFilesNameTheFileAndLine) {
  struct Case {
    const char* name;
    const char* text;
    int line;
    const char* complaint;
  };
  const Case cases[] = {
      {"value before any key", "; hi\n\"a\"=\"b\"\n", 2, "must follow a [key]"},
      {"unclosed key", "[Software\n", 1, "must end with ']'"},
      {"empty key", "[\\]\n", 1, "empty key name"},
      {"unclosed quote", "[K]\n\"a\"=\"b\n\"c\"=\"d\"\n", 2, "missing closing quote"},
      {"unknown escape", "[K]\n\n\"a\"=\"\\q\"\n", 3, "unknown escape \\q"},
      {"short hex escape", "[K]\n\"a\"=\"\\x4\"\n", 2, "two hexadecimal digits"},
      {"no equals sign", "[K]\n\"a\" \"b\"\n", 2, "expected '='"},
      {"other value kinds", "[K]\n\"a\"=dword:00000001\n", 2, "expected a quoted text value"},
      {"trailing text", "[K]\n\"a\"=\"b\" x\n", 2, "unexpected text"},
      {"bare word", "[K]\nhello\n", 2, "expected a quoted value name"},
      {"control character in key", "[A\x01]\n", 1, "control characters"},
  };
  for (const auto& c : cases) {
    try {
      (void)parse_hive(c.text, "/home/u/.config/quorvel/HKEY_CURRENT_USER.reg");
      ADD_FAILURE() << c.name << ": parsed";
    } catch (const RegistryError& e) {
      EXPECT_EQ(e.line(), c.line) << c.name;
      EXPECT_EQ(e.file(), "/home/u/.config/quorvel/HKEY_CURRENT_USER.reg") << c.name;
      EXPECT_EQ(e.number(), errors::kCorruptHive) << c.name;
      std::string what = e.description();
      EXPECT_TRUE(what.starts_with("/home/u/.config/quorvel/HKEY_CURRENT_USER.reg, line " + std::to_string(c.line) + ": "))
          << c.name << ": " << what;
      EXPECT_NE(what.find(c.complaint), std::string::npos) << c.name << ": " << what;
    }
  }
}

}  // namespace
}  // namespace dovetrace::registry
