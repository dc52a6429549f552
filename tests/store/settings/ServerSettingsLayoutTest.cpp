// The settings layout table against the record as documented: every row's
// offset, size, type, built-in value and zero default, the built-in image byte
// by byte, and the control and page columns that later work reads.
#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "store/settings/ServerSettingsFields.h"
#include "store/settings/ServiceSettingsIndex.h"
#include "store/settings/TServerSettings.h"

namespace {

// The record as documented, one row per field or reserved stretch, in the
// documentation's own words for type and built-in value.
struct DocumentedRow {
  // Byte position of the row from the start of the record. It must equal the offset of the field
  // at the same index in kServerSettingsFields.
  int offset;
  // Bytes the row occupies, counting a text's length byte, so a string[127] row takes 128.
  int size;
  // Type in the documentation's words; ParseType turns it into the expected TSettingType, capacity
  // and count.
  std::string_view type;
  // Built-in value in the documentation's words. Empty means zero, and a bare number or a quoted
  // text goes into the built-in image. "applied N" or "applied: ..." is a zero default that the
  // load fills in instead. A leading "each " gives one value for every element of a repeated row.
  std::string_view builtin;
};

// Compared with kServerSettingsFields by index, so row i must describe field i. Because the fields
// have no gaps, each row's offset plus size is the next row's offset, and the last row ends at
// 28082 + 2 = 28084.
constexpr DocumentedRow kDocumented[] = {
    {0, 128, "string[127]", "a placeholder host name"},
    {128, 20, "reserved", ""},
    {148, 1, "flag", ""},
    {149, 1, "reserved", ""},
    {150, 1, "flag", ""},
    {151, 1, "flag", ""},
    {152, 1, "flag", ""},
    {153, 1, "log flags", ""},
    {154, 1, "flag", ""},
    {155, 1, "flag", ""},
    {156, 1, "flag", ""},
    {157, 1, "byte", ""},
    {158, 1, "flag", ""},
    {159, 1, "flag", ""},
    {160, 2, "uint16", "applied 5229"},
    {162, 1, "flag", ""},
    {163, 2, "uint16", ""},
    {165, 1, "flag", ""},
    {166, 1, "byte", ""},
    {167, 2, "uint16", "applied 5269"},
    {169, 1, "reserved", ""},
    {170, 1, "flag", ""},
    {171, 2, "uint16", ""},
    {173, 1, "flag", ""},
    {174, 1, "flag", ""},
    {175, 1, "flag", ""},
    {176, 2, "uint16", ""},
    {178, 1, "flag", ""},
    {179, 1, "flag", ""},
    {180, 1, "flag", ""},
    {181, 1, "flag", ""},
    {182, 1, "reserved", ""},
    {183, 1, "byte", ""},
    {184, 1, "flag", ""},
    {185, 1, "flag", ""},
    {186, 1, "reserved", ""},
    {187, 1, "flag", ""},
    {188, 8, "reserved", ""},
    {196, 1, "flag", "1"},
    {197, 1, "reserved", ""},
    {198, 1, "flag", ""},
    {199, 1, "flag", ""},
    {200, 1, "flag", ""},
    {201, 3, "reserved", ""},
    {204, 1, "byte", ""},
    {205, 1, "reserved", ""},
    {206, 1, "flag", ""},
    {207, 1, "flag", ""},
    {208, 1, "flag", ""},
    {209, 1, "reserved", ""},
    {210, 1, "flag", ""},
    {211, 1, "flag", ""},
    {212, 1, "flag", ""},
    {213, 1, "flag", ""},
    {214, 8, "reserved", ""},
    {222, 4, "int32", "applied 40"},
    {226, 1, "reserved", ""},
    {227, 1, "log flags", ""},
    {228, 2, "uint16", "applied 5222"},
    {230, 2, "uint16", "applied 5223"},
    {232, 1, "flag", ""},
    {233, 4, "int32", "applied 10"},
    {237, 1, "flag", "1"},
    {238, 1, "flag", "1"},
    {239, 1, "byte", ""},
    {240, 2, "reserved", ""},
    {242, 2, "uint16", "applied 300"},
    {244, 1, "reserved", ""},
    {245, 1, "byte", ""},
    {246, 1, "flag", "1"},
    {247, 1, "flag", "1"},
    {248, 2, "uint16", "applied 636"},
    {250, 2, "uint16", "applied 389"},
    {252, 2, "uint16", "applied 366"},
    {254, 1, "flag", "1"},
    {255, 1, "reserved", "1"},
    {256, 256, "string[255]", "\"temp\\\""},
    {512, 256, "string[255]", "\"mail\\\""},
    {768, 256, "string[255]", "\"logs\\\""},
    {1024, 2, "uint16", "applied 110"},
    {1026, 2, "uint16", "applied 995"},
    {1028, 2, "uint16", "applied 25"},
    {1030, 2, "uint16", "applied 993"},
    {1032, 4, "int32", "30"},
    {1036, 2, "uint16", "applied 32000"},
    {1038, 2, "uint16", "applied 143"},
    {1040, 2, "uint16", "applied 32001"},
    {1042, 2, "uint16", ""},
    {1044, 3, "reserved", ""},
    {1047, 1, "byte", "5"},
    {1048, 128, "string[127]", ""},
    {1176, 128, "string[127]", ""},
    {1304, 128, "string[127]", ""},
    {1432, 1, "flag", "1"},
    {1433, 1, "flag", ""},
    {1434, 1, "flag", ""},
    {1435, 1, "flag", ""},
    {1436, 1, "flag", ""},
    {1437, 1, "flag", ""},
    {1438, 1, "flag", ""},
    {1439, 1, "flag", ""},
    {1440, 4, "int32", ""},
    {1444, 1, "flag", ""},
    {1445, 1, "flag", ""},
    {1446, 2, "reserved", ""},
    {1448, 4, "int32", "7"},
    {1452, 1, "flag", ""},
    {1453, 1, "flag", ""},
    {1454, 4, "reserved", ""},
    {1458, 2, "uint16", "applied 32768"},
    {1460, 1, "byte", ""},
    {1461, 2, "uint16", "applied 465"},
    {1463, 1, "flag", ""},
    {1464, 1, "flag", "1"},
    {1465, 1, "flag", ""},
    {1466, 1, "flag", ""},
    {1467, 1, "flag", ""},
    {1468, 4, "reserved", ""},
    {1472, 1, "flag", "1"},
    {1473, 1, "flag", ""},
    {1474, 1, "reserved", ""},
    {1475, 1, "flag", ""},
    {1476, 1, "byte", "applied 5"},
    {1477, 32, "string[31]", "\"MAILER-DAEMON\""},
    {1509, 32, "string[31]", "\"Mail Delivery Subsystem\""},
    {1541, 1, "flag", ""},
    {1542, 1, "flag", "1"},
    {1543, 1, "flag", ""},
    {1544, 4, "int32", "applied 8"},
    {1548, 4, "int32", "applied 1"},
    {1552, 4, "int32", "applied 256"},
    {1556, 4, "int32", "applied 40"},
    {1560, 4, "int32", "applied 40"},
    {1564, 2, "uint16", "applied 40"},
    {1566, 2, "uint16", "applied 5000"},
    {1568, 4, "int32", ""},
    {1572, 1, "flag", ""},
    {1573, 3, "reserved", ""},
    {1576, 4, "int32", ""},
    {1580, 1, "flag", ""},
    {1581, 1, "flag", ""},
    {1582, 258, "reserved", ""},
    {1840, 1, "flag", ""},
    {1841, 257, "access", ""},
    {2098, 257, "access", ""},
    {2355, 1, "flag", ""},
    {2356, 256, "string[255]", ""},
    {2612, 257, "access", ""},
    {2869, 1, "log flags", "3"},
    {2870, 8, "reserved", ""},
    {2878, 4, "int32", ""},
    {2882, 4, "int32", ""},
    {2886, 240, "reserved", ""},
    {3126, 1, "log flags", ""},
    {3127, 128, "string[127]", ""},
    {3255, 126, "string[125]", ""},
    {3381, 1, "flag", ""},
    {3382, 1, "flag", ""},
    {3383, 1, "log flags", ""},
    {3384, 1, "flag", ""},
    {3385, 241, "string[240]", ""},
    {3626, 1, "byte", ""},
    {3627, 1, "flag", ""},
    {3628, 1, "flag", ""},
    {3629, 1, "flag", ""},
    {3630, 1, "reserved", ""},
    {3631, 1, "flag", ""},
    {3632, 1, "flag", ""},
    {3633, 1, "byte", "1"},
    {3634, 1, "flag", "1"},
    {3635, 1, "log flags", "2"},
    {3636, 1, "flag", ""},
    {3637, 1, "flag", ""},
    {3638, 1, "flag", ""},
    {3639, 1, "reserved", ""},
    {3640, 1, "flag", ""},
    {3641, 128, "string[127]", ""},
    {3769, 128, "string[127]", ""},
    {3897, 3, "reserved", ""},
    {3900, 1, "flag", ""},
    {3901, 128, "string[127]", ""},
    {4029, 128, "string[127]", ""},
    {4157, 128, "string[127]", ""},
    {4285, 3, "reserved", ""},
    {4288, 4, "int32", ""},
    {4292, 284, "schedule", ""},
    {4576, 1, "flag", "1"},
    {4577, 256, "string[255]", "\"127.0.0.1;192.168.*.*;10.*.*.*;172.16-31.*.*\""},
    {4833, 1, "flag", ""},
    {4834, 2, "reserved", ""},
    {4836, 4, "int32", ""},
    {4840, 2048, "16 entries of 128 bytes", ""},
    {6888, 1, "flag", "1"},
    {6889, 1, "flag", ""},
    {6890, 1, "reserved", "1"},
    {6891, 103, "reserved", ""},
    {6994, 1, "flag", ""},
    {6995, 1, "flag", ""},
    {6996, 1, "flag", ""},
    {6997, 1, "flag", ""},
    {6998, 1, "flag", ""},
    {6999, 1, "byte", ""},
    {7000, 1, "byte", ""},
    {7001, 1, "flag", "1"},
    {7002, 1, "reserved", ""},
    {7003, 1, "flag", ""},
    {7004, 1, "reserved", ""},
    {7005, 1, "flag", "1"},
    {7006, 1, "flag", ""},
    {7007, 1, "flag", ""},
    {7008, 1, "byte", "applied 20"},
    {7009, 1, "flag", ""},
    {7010, 2, "uint16", "45"},
    {7012, 4, "int32", "applied 6"},
    {7016, 4, "int32", "applied 4"},
    {7020, 4, "int32", ""},
    {7024, 12800, "100 entries of string[127]", ""},
    {19824, 160, "reserved", ""},
    {19984, 1, "byte", ""},
    {19985, 1, "byte", ""},
    {19986, 1, "flag", ""},
    {19987, 2, "uint16", ""},
    {19989, 51, "string[50]", ""},
    {20040, 376, "reserved", ""},
    {20416, 1, "byte", ""},
    {20417, 1, "byte", ""},
    {20418, 2, "reserved", ""},
    {20420, 4, "int32", ""},
    {20424, 4, "int32", ""},
    {20428, 4, "int32", ""},
    {20432, 1, "flag", ""},
    {20433, 1, "flag", ""},
    {20434, 2, "reserved", ""},
    {20436, 4, "int32", "5"},
    {20440, 4, "int32", "10"},
    {20444, 1, "reserved", ""},
    {20445, 1, "byte", ""},
    {20446, 257, "access", ""},
    {20703, 145, "reserved", ""},
    {20848, 1, "flag", ""},
    {20849, 1, "flag", ""},
    {20850, 1, "flag", ""},
    {20851, 1, "reserved", ""},
    {20852, 4, "int32", ""},
    {20856, 1, "reserved", ""},
    {20857, 1, "flag", ""},
    {20858, 257, "access", ""},
    {21115, 257, "access", ""},
    {21372, 4, "int32", "applied 40"},
    {21376, 6, "6 flags", ""},
    {21382, 1, "flag", ""},
    {21383, 1, "flag", ""},
    {21384, 2, "uint16", "applied 21"},
    {21386, 2, "uint16", "applied 990"},
    {21388, 1, "flag", ""},
    {21389, 1, "log flags", ""},
    {21390, 1, "log flags", ""},
    {21391, 1, "log flags", ""},
    {21392, 4, "int32", "8"},
    {21396, 32, "8 int32", "each applied 256"},
    {21428, 64, "string[63]", ""},
    {21492, 1, "flag", ""},
    {21493, 256, "string[255]", ""},
    {21749, 1, "flag", ""},
    {21750, 2, "reserved", ""},
    {21752, 4, "int32", "applied 40"},
    {21756, 4, "int32", ""},
    {21760, 32, "8 int32", ""},
    {21792, 72, "reserved", ""},
    {21864, 256, "string[255]", ""},
    {22120, 1, "flag", ""},
    {22121, 1, "char", ""},
    {22122, 1, "flag", ""},
    {22123, 1, "flag", ""},
    {22124, 4, "int32", "applied 40"},
    {22128, 4, "int32", "applied 1"},
    {22132, 4, "int32", ""},
    {22136, 4, "int32", "applied 1"},
    {22140, 1, "flag", ""},
    {22141, 1, "byte", ""},
    {22142, 4, "int32", "applied 128"},
    {22146, 56, "7 pairs of int32", ""},
    {22202, 1, "flag", ""},
    {22203, 1, "flag", ""},
    {22204, 1, "byte", ""},
    {22205, 1, "byte", "applied 1"},
    {22206, 1, "byte", ""},
    {22207, 1, "byte", ""},
    {22208, 4, "int32", ""},
    {22212, 1, "flag", ""},
    {22213, 4, "int32", ""},
    {22217, 2, "uint16", "applied 161"},
    {22219, 2, "uint16", "applied 13"},
    {22221, 1, "flag", ""},
    {22222, 1, "flag", ""},
    {22223, 64, "string[63]", ""},
    {22287, 256, "string[255]", ""},
    {22543, 284, "schedule", ""},
    {22827, 4, "int32", ""},
    {22831, 4, "int32", "applied 1000"},
    {22835, 4, "int32", ""},
    {22839, 1, "log flags", ""},
    {22840, 1, "flag", ""},
    {22841, 4, "int32", ""},
    {22845, 256, "string[255]", ""},
    {23101, 284, "schedule", ""},
    {23385, 1, "flag", ""},
    {23386, 4, "int32", ""},
    {23390, 4, "int32", ""},
    {23394, 1, "flag", ""},
    {23395, 9, "reserved", ""},
    {23404, 1, "flag", ""},
    {23405, 256, "string[255]", ""},
    {23661, 256, "string[255]", ""},
    {23917, 256, "string[255]", ""},
    {24173, 8, "date", ""},
    {24181, 1, "flag", ""},
    {24182, 1, "byte", ""},
    {24183, 1, "flag", ""},
    {24184, 1, "flag", ""},
    {24185, 1, "byte", ""},
    {24186, 1, "byte", ""},
    {24187, 284, "schedule", ""},
    {24471, 284, "schedule", ""},
    {24755, 2, "uint16", "applied 5060"},
    {24757, 1, "flag", ""},
    {24758, 1, "flag", ""},
    {24759, 256, "string[255]", "applied: \"127.0.0.1;192.168.*.*;10.*.*.*;172.16-31.*.*\""},
    {25015, 128, "string[127]", ""},
    {25143, 128, "string[127]", ""},
    {25271, 128, "string[127]", ""},
    {25399, 1, "flag", ""},
    {25400, 1, "flag", ""},
    {25401, 1, "flag", ""},
    {25402, 1, "reserved", ""},
    {25403, 1, "log flags", ""},
    {25404, 128, "reserved", ""},
    {25532, 1, "flag", ""},
    {25533, 128, "reserved", ""},
    {25661, 4, "int32", ""},
    {25665, 1, "byte", ""},
    {25666, 4, "int32", "applied 10000"},
    {25670, 4, "int32", "applied 64"},
    {25674, 1, "flag", ""},
    {25675, 128, "string[127]", ""},
    {25803, 4, "int32", ""},
    {25807, 2, "reserved", ""},
    {25809, 1, "flag", ""},
    {25810, 1, "flag", ""},
    {25811, 1, "flag", ""},
    {25812, 1, "flag", ""},
    {25813, 128, "string[127]", ""},
    {25941, 128, "string[127]", ""},
    {26069, 128, "string[127]", ""},
    {26197, 128, "string[127]", ""},
    {26325, 128, "string[127]", ""},
    {26453, 128, "string[127]", ""},
    {26581, 128, "string[127]", ""},
    {26709, 1, "flag", ""},
    {26710, 128, "string[127]", "applied: \"gwsuperuser\""},
    {26838, 128, "string[127]", "applied: a generated token"},
    {26966, 1, "flag", ""},
    {26967, 4, "int32", "applied 100"},
    {26971, 4, "int32", ""},
    {26975, 4, "int32", ""},
    {26979, 1, "flag", ""},
    {26980, 4, "int32", ""},
    {26984, 4, "int32", ""},
    {26988, 256, "string[255]", ""},
    {27244, 1, "flag", ""},
    {27245, 284, "schedule", ""},
    {27529, 4, "int32", ""},
    {27533, 256, "string[255]", ""},
    {27789, 1, "flag", ""},
    {27790, 257, "access", ""},
    {28047, 4, "int32", "applied 5061"},
    {28051, 1, "flag", ""},
    {28052, 4, "int32", "applied 1800"},
    {28056, 1, "flag", ""},
    {28057, 1, "byte", ""},
    {28058, 1, "flag", ""},
    {28059, 4, "int32", ""},
    {28063, 4, "int32", "applied 240"},
    {28067, 1, "flag", ""},
    {28068, 1, "flag", ""},
    {28069, 1, "flag", ""},
    {28070, 4, "int32", "10"},
    {28074, 1, "flag", ""},
    {28075, 1, "flag", ""},
    {28076, 1, "reserved", ""},
    {28077, 1, "flag", ""},
    {28078, 4, "int32", ""},
    {28082, 2, "reserved", ""},
};

// Rows whose zero default depends on the running process: the folders under
// the install folder, the machine's DNS servers, the process-wide DNS and
// cache defaults, the super-user pair with its generated password.
const std::set<int> kRuntimeDefaults = {256, 512, 768, 1304, 22142, 26710, 26838, 26971, 26975};

// Zero defaults that the settings load applies although the documentation's
// built-in column gives them as plain built-in values.
struct ExtraZeroDefault {
  // Offset of the row this entry overrides, matched against DocumentedRow::offset.
  int offset;
  // Expected zeroValue for a numeric row; it is 0 for the two text rows, whose default lives in
  // text.
  std::int64_t value;
  // Expected zeroText; empty for the numeric row at 7010.
  std::string_view text;
};
// Each entry replaces the zero rule the built-in wording gave, setting both zero and zeroText. Row
// 7010 is documented as built-in 45, so it expects builtin 45 and also a zero default of 45. The
// two text rows expect their quoted built-in text as zeroText as well.
constexpr ExtraZeroDefault kExtraZeroDefaults[] = {
    {1477, 0, "MAILER-DAEMON"},
    {1509, 0, "Mail Delivery Subsystem"},
    {7010, 45, ""},
};

// The meaning of a documented type wording: its TSettingType, the character capacity of a text (0
// for other types) and the number of elements the row repeats. The defaults describe a single,
// non-text element.
struct ExpectedType {
  TSettingType type;
  int capacity = 0;
  // Element count of a repeated row, e.g. 8 for "8 int32" (32 bytes at 4 each).
  int count = 1;
};

// Matches the wording exactly against each known form in turn; only wordings starting with
// "string[" reach the capacity parse. An unknown wording records a test failure and returns
// Reserved, so the remaining rows are still compared.
ExpectedType ParseType(std::string_view words) {
  // Parses the digits between '[' and the last character, taken to be ']': "string[127]" yields
  // 127. If no digits parse, n stays 0.
  auto string_capacity = [](std::string_view w) {
    auto open = w.find('[');
    int n = 0;
    std::from_chars(w.data() + open + 1, w.data() + w.size() - 1, n);
    return n;
  };
  if (words == "flag") return {TSettingType::Flag};
  if (words == "byte") return {TSettingType::Byte};
  if (words == "char") return {TSettingType::Char};
  if (words == "uint16") return {TSettingType::UInt16};
  if (words == "int32") return {TSettingType::Int32};
  if (words == "date") return {TSettingType::Date};
  if (words == "schedule") return {TSettingType::Schedule};
  if (words == "log flags") return {TSettingType::LogFlags};
  if (words == "access") return {TSettingType::Access};
  if (words == "reserved") return {TSettingType::Reserved};
  if (words == "6 flags") return {TSettingType::Flag, 0, 6};
  if (words == "8 int32") return {TSettingType::Int32, 0, 8};
  // Pairs are counted as single int32 elements: 7 pairs give count 14, which matches the row's 56
  // bytes at 4 bytes each.
  if (words == "7 pairs of int32") return {TSettingType::Int32, 0, 14};
  // 16 ETRN entries of 128 bytes make the row's 2048 bytes; capacity stays 0 because these are not
  // plain texts.
  if (words == "16 entries of 128 bytes") return {TSettingType::ETRNEntry, 0, 16};
  // 100 texts of capacity 127 take 128 bytes each, so 100 × 128 = 12800, the row's size.
  if (words == "100 entries of string[127]") return {TSettingType::String, 127, 100};
  if (words.starts_with("string[")) return {TSettingType::String, string_capacity(words)};
  ADD_FAILURE() << "unknown documented type " << words;
  return {TSettingType::Reserved};
}

// Parses a whole decimal, which may be negative. Trailing words or an empty view fail the
// expectation, and whatever was parsed (0 if nothing) is still returned so the test goes on.
std::int64_t ToNumber(std::string_view digits) {
  std::int64_t n = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  EXPECT_TRUE(error == std::errc() && end == digits.data() + digits.size()) << "not a number: " << digits;
  return n;
}

// Requires at least two characters with a double quote at each end and drops one quote from each
// side. The source text \"temp\\\" becomes temp followed by a single backslash, five characters.
std::string_view Unquote(std::string_view text) {
  EXPECT_TRUE(text.size() >= 2 && text.front() == '"' && text.back() == '"') << text;
  return text.substr(1, text.size() - 2);
}

// The sizes are checked first with ASSERT, so a field added to one table but not the other stops
// the test before rows are compared in step.
TEST(ServerSettingsLayout, EveryFieldHasTheDocumentedOffsetSizeAndType) {
  ASSERT_EQ(kServerSettingsFields.size(), std::size(kDocumented));
  for (std::size_t i = 0; i < std::size(kDocumented); ++i) {
    const DocumentedRow& doc = kDocumented[i];
    const TServerSettingsField& f = kServerSettingsFields[i];
    // A shifted row makes every later row fail as well, so each failure names the documented
    // offset and the field to show where the shift begins.
    SCOPED_TRACE("offset " + std::to_string(doc.offset) + " " + std::string(f.name));
    EXPECT_EQ(f.offset, doc.offset);
    EXPECT_EQ(f.size, doc.size);
    ExpectedType type = ParseType(doc.type);
    // The SIP access field stores its IP list before its grant flag.
    if (doc.offset == 27790) type.type = TSettingType::AccessListFirst;
    EXPECT_EQ(f.type, type.type);
    EXPECT_EQ(f.capacity, type.capacity);
    EXPECT_EQ(f.count, type.count);
    // Ties naming to type both ways: a reserved stretch has no name, and every other row has one.
    EXPECT_EQ(f.type == TSettingType::Reserved, f.name.empty());
  }
}

// Checks the field table on its own terms: the first field starts at 0, each field starts where
// End() of the previous one lands, and the last ends at the record size.
TEST(ServerSettingsLayout, FieldsCoverTheRecordWithoutGapsOrOverlaps) {
  std::size_t next = 0;
  for (const auto& f : kServerSettingsFields) {
    EXPECT_EQ(f.offset, next) << f.name;
    next = f.End();
  }
  EXPECT_EQ(next, 28084u);
  EXPECT_EQ(TServerSettings::kSize, 28084u);
  // 284 is the size of every "schedule" row in the layout.
  EXPECT_EQ(TScheduleRecord::kSize, 284u);
  // The in-memory byte storage returned by Bytes() has exactly the record size.
  EXPECT_EQ(sizeof(TServerSettings().Bytes()), 28084u);
}

// For each row, derives the expected built-in number or text and zero rule from the wording.
// kExtraZeroDefaults is then applied, and kRuntimeDefaults last, so a runtime row ends with the
// Runtime rule whatever its wording said.
TEST(ServerSettingsLayout, BuiltInAndZeroDefaultsAreTheDocumentedOnes) {
  for (std::size_t i = 0; i < std::size(kDocumented); ++i) {
    const DocumentedRow& doc = kDocumented[i];
    const TServerSettingsField& f = kServerSettingsFields[i];
    SCOPED_TRACE("offset " + std::to_string(doc.offset) + " " + std::string(f.name));
    std::string_view words = doc.builtin;
    std::int64_t builtin = 0;
    std::string_view builtinText;
    TZeroRule rule = TZeroRule::None;
    std::int64_t zero = 0;
    std::string_view zeroText;
    // "each applied 256" on the row of 8 int32 is read as "applied 256": one zeroValue covers
    // every element.
    if (words.starts_with("each ")) words.remove_prefix(5);
    if (words.starts_with("applied: ")) {
      rule = TZeroRule::Value;
      words.remove_prefix(9);
      // The text after the colon is either a quoted default or a description of a generated value.
      // In the second case zeroText stays empty, and the row at 26838 is switched to Runtime
      // further down.
      if (words.front() == '"') zeroText = Unquote(words);  // else a generated value
    } else if (words.starts_with("applied ")) {
      rule = TZeroRule::Value;
      // Only zero is set: builtin stays 0, so the image holds zero there. The SMTP port's "applied
      // 25" at 1028 is one example.
      zero = ToNumber(words.substr(8));
    } else if (words == "a placeholder host name") {
      // The documentation gives no text for the placeholder host name, so any non-empty
      // builtinText on the field is accepted and then compared with itself.
      EXPECT_FALSE(f.builtinText.empty());
      builtinText = f.builtinText;
    } else if (!words.empty() && words.front() == '"') {
      builtinText = Unquote(words);
    } else if (!words.empty()) {
      builtin = ToNumber(words);
    }
    for (const auto& extra : kExtraZeroDefaults) {
      if (extra.offset != doc.offset) continue;
      rule = TZeroRule::Value;
      zero = extra.value;
      zeroText = extra.text;
    }
    // For Runtime rows only the rule is compared. Their zeroValue and zeroText are not checked,
    // because the value is computed at load time; for example, 22142 is documented "applied 128"
    // but is runtime.
    if (kRuntimeDefaults.count(doc.offset)) rule = TZeroRule::Runtime;

    EXPECT_EQ(f.builtin, builtin);
    EXPECT_EQ(f.builtinText, builtinText);
    EXPECT_EQ(f.zeroRule, rule);
    // zeroValue and zeroText are only meaningful under the Value rule, so other rules skip them.
    if (rule == TZeroRule::Value) {
      EXPECT_EQ(f.zeroValue, zero);
      EXPECT_EQ(f.zeroText, zeroText);
    }
  }
}

// The built-in image made independently from the documented rows: numbers
// little-endian at their offsets, texts as a length byte and the characters,
// every other byte zero.
TEST(ServerSettingsLayout, BuiltInImageHoldsExactlyTheDocumentedValues) {
  // Starts all-zero at the record size, so any stray nonzero byte in a reserved stretch, or after
  // a text's characters, shows up as a mismatch.
  std::vector<std::uint8_t> expected(28084, 0);
  for (std::size_t i = 0; i < std::size(kDocumented); ++i) {
    const DocumentedRow& doc = kDocumented[i];
    std::string_view words = doc.builtin;
    // Empty wordings and every applied value (including "each applied") leave zeros, because
    // applied values are filled in by the load and are not stored in the image.
    if (words.empty() || words.find("applied") != std::string_view::npos) continue;
    bool placeholder = words == "a placeholder host name";
    // For example, the text at 256 puts length 5 at byte 256 and its five characters at 257 to
    // 261. The placeholder host name takes its text from the field itself.
    if (placeholder || words.front() == '"') {
      std::string text(placeholder ? kServerSettingsFields[i].builtinText : Unquote(words));
      expected[doc.offset] = static_cast<std::uint8_t>(text.size());
      std::memcpy(&expected[doc.offset + 1], text.data(), text.size());
      continue;
    }
    // Writes the low byte first for the row's full size: 30 at 1032 gives bytes 30, 0, 0, 0. A
    // reserved row with value 1, as at 255 or 6890, also puts a 1 in the image.
    std::uint64_t value = static_cast<std::uint64_t>(ToNumber(words));
    for (int b = 0; b < doc.size; ++b) expected[doc.offset + b] = static_cast<std::uint8_t>(value >> (8 * b));
  }
  const auto& image = TServerSettings::BuiltIn().Bytes();
  for (std::size_t at = 0; at < expected.size(); ++at) {
    if (image[at] != expected[at]) {
      // Every mismatching byte is reported on its own, with the field that covers it or "?" when
      // SettingFieldAt finds none.
      const TServerSettingsField* f = SettingFieldAt(at);
      ADD_FAILURE() << "byte " << at << " (" << (f ? f->name : "?") << ") is " << int(image[at]) << ", expected "
                    << int(expected[at]);
    }
  }
}

// Reads built-in values through the typed accessors rather than as raw bytes. This ties each
// accessor's offset and encoding to the image built in the previous test.
TEST(ServerSettingsLayout, BuiltInValuesReadBackThroughTheAccessors) {
  const TServerSettings& s = TServerSettings::BuiltIn();
  EXPECT_EQ(s.HostName(), kPlaceholderHostName);
  EXPECT_EQ(s.TempPath(), "temp\\");
  EXPECT_EQ(s.RelayIPs(), "127.0.0.1;192.168.*.*;10.*.*.*;172.16-31.*.*");
  EXPECT_EQ(s.ReportName(), "Mail Delivery Subsystem");
  EXPECT_EQ(s.TarpitPeriod(), 30);
  EXPECT_EQ(s.TarpitCount(), 5);
  EXPECT_EQ(s.StorageMode(), 1);
  EXPECT_EQ(s.SMTPLogFlags(), kLogDebug | kLogSummary);
  EXPECT_EQ(s.AVLogFlags(), kLogSummary);
  EXPECT_EQ(s.POPBeforeSMTPMinutes(), 45);
  EXPECT_TRUE(s.OutgoingTLS());
  EXPECT_EQ(s.SMTPPort(), 0);  // ports come from the zero defaults, not the image
  // The same address list is built in for RelayIPs (row 4577), but for SIPLocalNetworks at 24759
  // it is only an applied default. So the first reads back the list and the second reads back
  // empty.
  EXPECT_EQ(s.SIPLocalNetworks(), "");
}

// Compared as an exact set of offsets, so a new field flagged secret and a field that lost its
// flag both fail.
TEST(ServerSettingsLayout, ExactlyTheFieldsThatCanHoldSecretsAreMarkedSecret) {
  std::set<int> secret;
  for (const auto& f : kServerSettingsFields)
    if (f.secret) secret.insert(f.offset);
  // Database connection texts, the dial-up password, the SRS key and the
  // GroupWare super-user password.
  EXPECT_EQ(secret, (std::set<int>{2356, 3255, 4157, 22223, 26838}));
}

TEST(ServerSettingsLayout, FieldsAreFoundByNameOffsetAndPage) {
  ASSERT_NE(FindSettingField("SIPLocalNetworks"), nullptr);
  EXPECT_EQ(FindSettingField("SIPLocalNetworks")->offset, 24759);
  EXPECT_EQ(FindSettingField("NoSuchField"), nullptr);
  EXPECT_EQ(FindSettingField(""), nullptr);  // reserved rows have no name

  struct Case {
    std::size_t byte;
    int fieldOffset;
  };
  // Any byte inside a field maps to that field's start. 1300 lies in the text at 1176 to 1303,
  // 22150 in the int32 pairs from 22146, and the last byte, 28083, in the final reserved pair at
  // 28082.
  for (auto c : {Case{0, 0}, Case{127, 0}, Case{128, 128}, Case{1300, 1176}, Case{28083, 28082}, Case{22150, 22146}}) {
    const TServerSettingsField* f = SettingFieldAt(c.byte);
    ASSERT_NE(f, nullptr) << c.byte;
    EXPECT_EQ(f->offset, c.fieldOffset) << c.byte;
  }
  // One past the record lies in no field.
  EXPECT_EQ(SettingFieldAt(28084), nullptr);

  std::set<int> backup;
  // SettingFieldsOfPage gives the fields listed under the backup page, and their offsets must
  // match this set exactly.
  for (const auto* f : SettingFieldsOfPage(kPageBackup)) backup.insert(f->offset);
  EXPECT_EQ(backup, (std::set<int>{3384, 20857, 22287, 22543, 22827, 26979, 26980, 26984, 26988, 27789}));
  // An empty page name selects no field.
  EXPECT_TRUE(SettingFieldsOfPage("").empty());
}

}  // namespace
