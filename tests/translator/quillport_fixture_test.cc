// Real compiler output: every SDCC file of tests/translator/fixtures/ (see regen_fixtures.sh
// there) is translated, and the result is checked for what Rasm needs of it.
// The checks read the input independently of the translator: they find functions, local labels,
// operands and numbers themselves and look for their translated forms line by line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "translator/quillport_driver.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> read_lines(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

bool is_directive(const std::string &line) {
  for (const char *d : {".module", ".optsdcc", ".area", ".globl"}) {
    if (line.find(d) != std::string::npos) return true;
  }
  return false;
}

std::vector<fs::path> fixture_files() {
  std::vector<fs::path> files;
  const fs::path folder = fs::path(BREV_SOURCE_DIR) / "tests/translator/fixtures";
  for (const auto &entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".asm") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_name_byte(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The digits of SDCC's local label "00101$" at `dollar`, or nothing.
std::string digits_before(const std::string &line, size_t dollar) {
  size_t from = dollar;
  while (from > 0 && is_digit(line[from - 1])) from--;
  return line.substr(from, dollar - from);
}

// "00101$:" at the start of a line, or behind the indent of inline assembler, defines a local
// label.
std::string local_definition(const std::string &line) {
  const size_t dollar = line.find("$:");
  const size_t first = line.find_first_not_of(" \t");
  return dollar != std::string::npos && first + digits_before(line, dollar).size() == dollar
             ? line.substr(first, dollar - first)
             : "";
}

// The first "00101$" of a line refers to a local label.
std::string local_reference(const std::string &line) {
  const size_t dollar = line.find('$');
  return dollar == std::string::npos ? "" : digits_before(line, dollar);
}

// "_name:" at the start of a line defines a global label.
std::string label_definition(const std::string &line) {
  size_t end = 0;
  while (end < line.size() && is_name_byte(line[end])) end++;
  return end > 0 && !is_digit(line[0]) && end < line.size() && line[end] == ':'
             ? line.substr(0, end)
             : "";
}

// The hexadecimal digits of every "#0x..." immediate.
std::vector<std::string> hex_immediates(const std::string &line) {
  std::vector<std::string> found;
  for (size_t at = line.find("#0x"); at != std::string::npos; at = line.find("#0x", at + 1)) {
    size_t end = at + 3;
    while (end < line.size() && std::isxdigit(static_cast<unsigned char>(line[end]))) end++;
    found.push_back(line.substr(at + 3, end - at - 3));
  }
  return found;
}

// The Rasm form "(ix-2 )" of every SDCC operand "-2 (ix)" of the line.
std::vector<std::string> index_operands(const std::string &line) {
  std::vector<std::string> found;
  for (const char *reg : {"ix", "iy"}) {
    const std::string operand = std::string(" (") + reg + ")";
    for (size_t at = line.find(operand); at != std::string::npos; at = line.find(operand, at + 1)) {
      const std::string digits = digits_before(line, at);
      if (digits.empty()) continue;
      const size_t sign_at = at - digits.size() - 1;
      const bool negative = at > digits.size() && line[sign_at] == '-';
      found.push_back(std::string("(") + reg + (negative ? "-" : "+") + digits + " )");
    }
  }
  return found;
}

// The lines that quillport writes for a file, as the program writes them.
std::vector<std::string> translate(const fs::path &input) {
  const fs::path output =
      fs::temp_directory_path() /
      ("quillport_fixture_" + std::to_string(::getpid()) + "_" + input.filename().string());
  std::string args[] = {"quillport", "quillport", input.string(), output.string()};
  char *argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), nullptr};
  EXPECT_EQ(quillport::quillport_main(4, argv), 0);
  std::vector<std::string> out = read_lines(output);
  fs::remove(output);
  return out;
}

class QuillportFixture : public ::testing::TestWithParam<fs::path> {};

TEST_P(QuillportFixture, TranslationIsReadyForRasm) {
  const fs::path input = GetParam();
  std::vector<std::string> in_lines = read_lines(input);
  const std::vector<std::string> out = translate(input);
  std::erase_if(in_lines, is_directive);
  ASSERT_EQ(in_lines.size(), out.size()) << "one output line per kept input line";

  // Every byte that a label cannot hold ("." and the "-" of line-mends.asm) becomes "_".
  std::string module = input.filename().string();
  for (char &c : module) {
    if (!is_name_byte(c)) c = '_';
  }

  std::string function = "start";
  std::set<std::string> defined;
  std::map<std::string, size_t> referenced;  // local label -> output line
  size_t hex_numbers = 0, operands = 0;

  for (size_t i = 0; i < out.size(); i++) {
    const std::string &from = in_lines[i];
    const std::string &to = out[i];
    SCOPED_TRACE(input.filename().string() + " line \"" + from + "\" -> \"" + to + "\"");

    // Nothing of SDCC's assembler dialect is left.
    const size_t first = to.find_first_not_of(" \t");
    EXPECT_FALSE(first != std::string::npos && to[first] == '.') << "directive left";
    for (const char *left : {"$:", "::", "#(", "#<", "#>", "#_"}) {
      EXPECT_EQ(to.find(left), std::string::npos) << left;
    }
    // "$" is the location counter, never the end of a local label; "0x" stands only in a name.
    const size_t dollar = to.find('$');
    EXPECT_TRUE(dollar == std::string::npos || dollar == 0 || !is_digit(to[dollar - 1]));
    const size_t hex = to.find("0x");
    EXPECT_TRUE(hex == std::string::npos || (hex > 0 && is_name_byte(to[hex - 1])));
    // Neither assembler takes a byte above 127 in a name.
    const std::string code = to.substr(0, to.find(';'));
    EXPECT_TRUE(std::all_of(code.begin(), code.end(), [](char c) { return c >= 0; })) << code;

    // Local labels carry the name of the function they belong to.
    if (const std::string digits = local_definition(from); !digits.empty()) {
      const std::string label = function + "_" + digits;
      EXPECT_EQ(to.rfind(label + ":", 0), 0u);
      EXPECT_TRUE(defined.insert(label).second) << "defined twice: " << label;
    } else if (const std::string ref = local_reference(from); !ref.empty()) {
      const std::string label = function + "_" + ref;
      EXPECT_NE(to.find(label), std::string::npos);
      referenced.emplace(label, i);
    } else if (const std::string name = label_definition(to); !name.empty()) {
      EXPECT_TRUE(defined.insert(name).second) << "defined twice: " << name;
    }
    if (from.rfind("; Function ", 0) == 0) function = from.substr(11);

    // Indexed operands have their displacement inside the brackets, sign included.
    for (const std::string &operand : index_operands(from)) {
      EXPECT_NE(to.find(operand), std::string::npos) << operand;
      operands++;
    }
    // Hexadecimal numbers are written with "#" and keep their digits.
    for (const std::string &digits : hex_immediates(from)) {
      EXPECT_NE(to.find(" #" + digits), std::string::npos) << digits;
      hex_numbers++;
    }
    // String constants (SDCC's __str_<n>) are named after the module; other names that hold
    // "_str_" are not string constants.
    for (size_t at = to.find("__str_"); at != std::string::npos; at = to.find("__str_", at + 1)) {
      EXPECT_EQ(to.compare(at + 6, module.size() + 1, module + "_"), 0);
    }
  }
  for (const auto &[label, line] : referenced) {
    EXPECT_TRUE(defined.count(label)) << label << " used on output line " << line + 1;
  }
  // The fixtures were written to hold each of these; a silent miss would make the checks vacuous.
  EXPECT_GT(referenced.size(), 0u);
  EXPECT_GT(hex_numbers, 0u);
  EXPECT_GT(operands, 0u);
}

// A line whose unmended translation is broken: the text that the unmended translation
// writes into it, what is written in its place, and why.
struct mend {
  std::string unmended;
  std::string mended;
  const char *why;
};

// The mends that the lines of line-mends.c show, for the module name of each file (the
// unmended one keeps the "-").
std::vector<mend> mends_of(const std::string &unmended_module, const std::string &module) {
  return {
      {"___str_" + unmended_module + "_", "___str_" + module + "_",
       "a \"-\" in the file name left the string names to be read as a subtraction"},
      {"_draw_str_" + unmended_module + "_at", "_draw_str_at",
       "a C name holding _str_ is no string constant: other modules call it by its own name"},
      {"draw_str_" + unmended_module + "_at(", "draw_str_at(", "the same, in the comment"},
      {"Function draw_str_" + unmended_module + "_at", "Function draw_str_at", "the same"},
      {"lwr_ #80", "lwr_0x80", "a \"0x\" inside a name is no number"},
      {"\tld\t-15 (ix), _results & 255", "\tld\t(ix-15 ), _results & 255",
       "the \"res\" of _results is no res instruction: the displacement is one"},
      {"(_keyboard & 255", "(_keyboard & 255)", "the port's bracket lost its closing one"},
      {"wait_loop_\t1:", "wait_loop_1:",
       "inline assembler's indented label: the prefix went in front of the indent"},
      {"\tjr\t.+2", "\tjr\t$+2", "sdas's location counter \".\" is \"$\" to both assemblers"},
      {"_caf\xC3\xA9", "_caf__uC3A9_", "neither assembler takes UTF-8 in a name"},
      {"_gr\xC3\xB6\xC3\x9F"
       "e",
       "_gr__uC3B6C39F_e", "the same"},
  };
}

// fixtures/unmended/ holds the unmended translation of every fixture, written before the
// mends. Each line that differs from it must be one of the mends, and each mend must be met:
// every other line is still the unmended translation, byte for byte.
TEST(QuillportMends, OnlyTheMendedLinesDiffer) {
  std::map<std::string, int> met;
  for (const fs::path &input : fixture_files()) {
    SCOPED_TRACE(input.filename().string());
    const std::vector<std::string> unmended = read_lines(
        fs::path(BREV_SOURCE_DIR) / "tests/translator/fixtures/unmended" / input.filename());
    const std::vector<std::string> out = translate(input);
    ASSERT_EQ(out.size(), unmended.size());
    std::string unmended_module = input.filename().string(), module = unmended_module;
    std::replace(unmended_module.begin(), unmended_module.end(), '.', '_');
    std::replace_if(
        module.begin(), module.end(), [](char c) { return !is_name_byte(c); }, '_');
    const std::vector<mend> mends = mends_of(unmended_module, module);
    for (size_t i = 0; i < out.size(); i++) {
      if (out[i] == unmended[i]) continue;
      std::string expected = unmended[i];
      for (const mend &m : mends) {
        for (size_t at = expected.find(m.unmended); at != std::string::npos;
             at = expected.find(m.unmended, at + m.mended.size())) {
          expected.replace(at, m.unmended.size(), m.mended);
          met[m.why]++;
        }
      }
      EXPECT_EQ(out[i], expected) << "line " << i + 1 << ", unmended as \"" << unmended[i] << "\"";
    }
  }
  for (const mend &m : mends_of("", "")) EXPECT_GT(met[m.why], 0) << m.why;
}

std::string fixture_name(const ::testing::TestParamInfo<fs::path> &info) {
  std::string name =
      info.param.parent_path().filename().string() + "_" + info.param.stem().string();
  for (char &c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(SdccOutput, QuillportFixture, ::testing::ValuesIn(fixture_files()),
                         fixture_name);

}  // namespace
