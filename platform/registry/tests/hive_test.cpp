/*
 * Tests the in-memory Hive and its text format. The cases cover lookups that ignore letter case
 * but keep the first spelling, listing and deleting whole subtrees, and a byte-exact round trip
 * through format_hive and parse_hive. They also cover tolerance of hand edits, faults that name
 * the file and line, and the bound on key depth. Each test builds its own Hive from scratch, so no
 * test depends on another or on any file on disk.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/registry/error.h"
#include "platform/registry/hive.h"
#include "platform/registry/hive_text.h"

namespace dovetrace::registry {
namespace {

// Every key's path as first spelled, in the order the hive lists them.
std::vector<std::string> key_paths(const Hive& hive) {
  std::vector<std::string> paths;
  // Walks from the root "" downward, so intermediate keys that were created implicitly are listed
  // too.
  hive.for_each_key("", [&](std::string_view path, const Hive::Key&) { paths.emplace_back(path); });
  return paths;
}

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
  // Every case must find the value whatever the case of the path or name. Leading, trailing and
  // doubled backslashes are ignored, and Ü, ä and Ö fold to the stored ü, Ä and ö.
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
    // ASSERT ends the test at the first miss, so the next line never dereferences null.
    ASSERT_NE(value, nullptr) << c.name;
    EXPECT_EQ(value->data, c.expected) << c.name;
  }
  EXPECT_EQ(hive.find_value("Software\\Bucher\\Arger", "Größe"), nullptr) << "accents are not letter case";

  // Only New is a new level: the existing levels keep the spelling they were first created with,
  // which key_paths then shows.
  hive.set_value("SOFTWARE\\vb AND vba PROGRAM settings\\QUORVEL\\New", "X", "3");
  const auto paths = key_paths(hive);
  EXPECT_NE(std::find(paths.begin(), paths.end(), "Software\\VB and VBA Program Settings\\Quorvel\\New"),
            paths.end());
  // Replacing the value under another spelling of its name keeps the first spelling, so
  // value_names still lists SmartTagMenuLevel.
  hive.set_value("software\\vb and vba program settings\\quorvel\\dovetrace\\bluemarrow", "SMARTTAGMENULEVEL", "4");
  EXPECT_EQ(hive.value_names("Software\\VB and VBA Program Settings\\Quorvel\\Dovetrace\\Bluemarrow"),
            std::vector<std::string>{"SmartTagMenuLevel"});
}

TEST(Hive, ListsAndDeletesWholeSubtrees) {
  Hive hive;
  hive.set_value("A\\B\\C", "v", "1");
  hive.set_value("A\\B2", "", "default");
  hive.set_value("A B", "w", "2");  // sorts between "A" and "A\B" by bytes
  // The top level holds only A and A B; B and B2 are listed under A, which is found here by a
  // lower-case a.
  EXPECT_EQ(hive.subkey_names(""), (std::vector<std::string>{"A", "A B"}));
  EXPECT_EQ(hive.subkey_names("a"), (std::vector<std::string>{"B", "B2"}));
  EXPECT_TRUE(hive.key_exists("A\\B"));
  // The root path "" counts as an existing key.
  EXPECT_TRUE(hive.key_exists(""));

  // Deletes B together with its subkey C; a second delete of the now missing key returns false.
  EXPECT_TRUE(hive.delete_key("a\\b"));
  EXPECT_FALSE(hive.key_exists("A\\B\\C"));
  EXPECT_FALSE(hive.delete_key("A\\B"));
  EXPECT_EQ(hive.subkey_names("A"), std::vector<std::string>{"B2"});
  EXPECT_TRUE(hive.delete_value("A\\B2", ""));
  EXPECT_FALSE(hive.delete_value("A\\B2", ""));
  EXPECT_TRUE(hive.key_exists("A\\B2")) << "a key outlives its last value";
  // The root takes no values, and a line break in a key name is refused.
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
    // Using the data as the name too checks that names are escaped the same way. With empty data,
    // this sets the default value, just as the next line does.
    hive.set_value("Key", c.data, c.data);  // the same rules hold for value names
    hive.set_value("Key", "", c.data);
    std::string text = format_hive(hive, "test");
    // With empty data the named line is the @ line, so only the @ form is looked for.
    if (!c.data.empty()) {
      EXPECT_NE(text.find(c.written + "=" + c.written + "\n"), std::string::npos) << c.name << "\n" << text;
    }
    EXPECT_NE(text.find("@=" + c.written + "\n"), std::string::npos) << c.name << "\n" << text;
    // Parsing the written text must give back an equal hive, every byte included.
    EXPECT_EQ(parse_hive(text, "test.reg"), hive) << c.name;
  }
}

TEST(HiveText, ReadsHandEditedFiles) {
  // Accepts a byte order mark, CR LF line ends, both comment signs, blank lines, an indented key
  // line and spaces around the equals sign.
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
  // The second section names the same key in other letter case, so 2.0 replaces 1.0 under the
  // first spelling of the name.
  EXPECT_EQ(hive.find_value("Software\\Quorvel\\Dovetrace", "InstalledVersion")->data, "2.0");
  EXPECT_EQ(hive.find_value("Software\\Quorvel\\Dovetrace", "")->data, "default");
  // The text names only the deepest key; the parser created the two levels above it.
  EXPECT_EQ(key_paths(hive), (std::vector<std::string>{"Software", "Software\\Quorvel", "Software\\Quorvel\\Dovetrace"}));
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
      // Every parse fault carries kCorruptHive, whatever its cause.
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

namespace dovetrace::registry {
namespace {

// deep_path(3) is s\s\s; a depth of 0 gives the empty path.
std::string deep_path(std::size_t depth, const std::string& segment = "s") {
  std::string path;
  for (std::size_t i = 0; i < depth; ++i) path += (i == 0 ? "" : "\\") + segment;
  return path;
}

// A key path costs time and memory in proportion to its length: deeper than kMaxKeyDepth it is
// refused, both when a key is created and when a hive file names one; up to it, the file written
// holds one line per key that has values, not one per level.
TEST(HiveText, DeepKeyPathsAreBoundedAndCostTheirLengthOnly) {
  Hive hive;
  // A path of exactly kMaxKeyDepth levels is allowed; the message checked below shows that limit
  // as 512.
  EXPECT_NO_THROW(hive.set_value(deep_path(kMaxKeyDepth), "v", "deep"));
  try {
    hive.set_value(deep_path(kMaxKeyDepth + 1), "v", "deeper");
    ADD_FAILURE() << "a key one level too deep was created";
  } catch (const RegistryError& e) {
    // When the path comes through set_value, a path that is too deep is an invalid name, not a
    // corrupt hive.
    EXPECT_EQ(e.number(), errors::kInvalidName);
    EXPECT_NE(e.description().find("at most 512 levels; this one has 513"), std::string::npos) << e.description();
  }
  // The refused set_value leaves no partial key behind.
  EXPECT_FALSE(hive.key_exists(deep_path(kMaxKeyDepth + 1)));

  const std::string text = format_hive(hive, "deep");
  // The first and the last occurrence of a key line coincide, so the text holds a single key line.
  EXPECT_EQ(text.find("\n["), text.rfind("\n[")) << "one key line: the levels above are implied";
  EXPECT_EQ(parse_hive(text, "deep.reg"), hive);
  // Reading the text back finds the value under the name V, with letter case ignored.
  EXPECT_EQ(parse_hive(text, "deep.reg").find_value(deep_path(kMaxKeyDepth), "V")->data, "deep");

  // The same key written out level by level, as earlier versions saved it, reads the same.
  std::string by_level;
  // Writes one key line for each level from 1 to kMaxKeyDepth, then the value under the deepest
  // key.
  for (std::size_t depth = 1; depth <= kMaxKeyDepth; ++depth) by_level += "[" + deep_path(depth) + "]\n";
  by_level += "\"v\"=\"deep\"\n";
  EXPECT_EQ(parse_hive(by_level, "deep.reg"), hive);

  // One line of 16,000 levels (32 KB) once took seconds and hundreds of MB to read.
  try {
    (void)parse_hive("; settings\n[" + deep_path(16000) + "]\n\"v\"=\"x\"\n", "HKEY_CURRENT_USER.reg");
    ADD_FAILURE() << "a key of 16,000 levels was read";
  } catch (const RegistryError& e) {
    EXPECT_EQ(e.number(), errors::kCorruptHive);
    EXPECT_EQ(e.line(), 2);
    EXPECT_NE(e.description().find("HKEY_CURRENT_USER.reg, line 2: a key path may have at most 512 levels; this one "
                                   "has 16000"),
              std::string::npos)
        << e.description();
  }
}

}  // namespace
}  // namespace dovetrace::registry
