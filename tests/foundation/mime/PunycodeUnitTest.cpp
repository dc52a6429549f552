/*
 * Tests for the Punycode encoder and decoder and for IDN host conversion. The RFC 3492 sample
 * strings are checked in both directions, with case flags and without. The UTF-8 label wrappers,
 * the error statuses and what each failure leaves in the outputs are covered too. Parse turns the
 * sample notation into code points and parallel case flags. Utf8 gives the UTF-8 form that the
 * label wrappers take and return. IDNToASCII and IDNToUnicode are checked label by label,
 * including empty, cased, prefixed and unconvertible labels.
 */
#include "foundation/mime/PunycodeUnit.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// The sample strings of RFC 3492, section 7.1, in the RFC's own notation: a
// code point written "U+" carries a set case flag, "u+" a clear one.
struct Sample {
  // The sample's label, used only in failure messages.
  const char* name;
  // Blank-separated code points in the notation that Parse reads.
  const char* codePoints;
  const char* encoded;  // with mixed-case annotation
  // Only the Russian entry sets this: without flags its annotated "D" comes out lower case. Null
  // means the plain form equals encoded.
  const char* plain;    // without case flags, where that differs
};

// Every code point here is below U+10000, which is all the three-byte Utf8 helper below can write.
const Sample kSamples[] = {
    {"Arabic (Egyptian)",
     "u+0644 u+064A u+0647 u+0645 u+0627 u+0628 u+062A u+0643 u+0644 u+0645 u+0648 u+0634 u+0639 u+0631 "
     "u+0628 u+064A u+061F",
     "egbpdaj6bu4bxfgehfvwxn", nullptr},
    {"Chinese (simplified)", "u+4ED6 u+4EEC u+4E3A u+4EC0 u+4E48 u+4E0D u+8BF4 u+4E2D u+6587",
     "ihqwcrb4cv8a8dqg056pqjye", nullptr},
    {"Chinese (traditional)", "u+4ED6 u+5011 u+7232 u+4EC0 u+9EBD u+4E0D u+8AAA u+4E2D u+6587",
     "ihqwctvzc91f659drss3x8bo0yb", nullptr},
    {"Czech",
     "U+0050 u+0072 u+006F u+010D u+0070 u+0072 u+006F u+0073 u+0074 u+011B u+006E u+0065 u+006D u+006C "
     "u+0075 u+0076 u+00ED u+010D u+0065 u+0073 u+006B u+0079",
     "Proprostnemluvesky-uyb24dma41a", nullptr},
    {"Hebrew",
     "u+05DC u+05DE u+05D4 u+05D4 u+05DD u+05E4 u+05E9 u+05D5 u+05D8 u+05DC u+05D0 u+05DE u+05D3 u+05D1 "
     "u+05E8 u+05D9 u+05DD u+05E2 u+05D1 u+05E8 u+05D9 u+05EA",
     "4dbcagdahymbxekheh6e0a7fei0b", nullptr},
    {"Hindi (Devanagari)",
     "u+092F u+0939 u+0932 u+094B u+0917 u+0939 u+093F u+0928 u+094D u+0926 u+0940 u+0915 u+094D u+092F "
     "u+094B u+0902 u+0928 u+0939 u+0940 u+0902 u+092C u+094B u+0932 u+0938 u+0915 u+0924 u+0947 u+0939 "
     "u+0948 u+0902",
     "i1baa7eci9glrd9b2ae1bj0hfcgg6iyaf8o0a1dig0cd", nullptr},
    {"Japanese (kanji and hiragana)",
     "u+306A u+305C u+307F u+3093 u+306A u+65E5 u+672C u+8A9E u+3092 u+8A71 u+3057 u+3066 u+304F u+308C "
     "u+306A u+3044 u+306E u+304B",
     "n8jok5ay5dzabd5bym9f0cm5685rrjetr6pdxa", nullptr},
    {"Korean (Hangul syllables)",
     "u+C138 u+ACC4 u+C758 u+BAA8 u+B4E0 u+C0AC u+B78C u+B4E4 u+C774 u+D55C u+AD6D u+C5B4 u+B97C u+C774 "
     "u+D574 u+D55C u+B2E4 u+BA74 u+C5BC u+B9C8 u+B098 u+C88B u+C744 u+AE4C",
     "989aomsvi5e83db1d2a355cv1e0vak1dwrv93d5xbh15a0dt30a5jpsd879ccm6fea98c", nullptr},
    {"Russian (Cyrillic)",
     "U+043F u+043E u+0447 u+0435 u+043C u+0443 u+0436 u+0435 u+043E u+043D u+0438 u+043D u+0435 u+0433 "
     "u+043E u+0432 u+043E u+0440 u+044F u+0442 u+043F u+043E u+0440 u+0443 u+0441 u+0441 u+043A u+0438",
     "b1abfaaepdrnnbgefbaDotcwatmq2g4l", "b1abfaaepdrnnbgefbadotcwatmq2g4l"},
    {"Spanish",
     "U+0050 u+006F u+0072 u+0071 u+0075 u+00E9 u+006E u+006F u+0070 u+0075 u+0065 u+0064 u+0065 u+006E "
     "u+0073 u+0069 u+006D u+0070 u+006C u+0065 u+006D u+0065 u+006E u+0074 u+0065 u+0068 u+0061 u+0062 "
     "u+006C u+0061 u+0072 u+0065 u+006E U+0045 u+0073 u+0070 u+0061 u+00F1 u+006F u+006C",
     "PorqunopuedensimplementehablarenEspaol-fmd56a", nullptr},
    {"Vietnamese",
     "U+0054 u+1EA1 u+0069 u+0073 u+0061 u+006F u+0068 u+1ECD u+006B u+0068 u+00F4 u+006E u+0067 u+0074 "
     "u+0068 u+1EC3 u+0063 u+0068 u+1EC9 u+006E u+00F3 u+0069 u+0074 u+0069 u+1EBF u+006E u+0067 U+0056 "
     "u+0069 u+1EC7 u+0074",
     "TisaohkhngthchnitingVit-kjcr8268qyxafd2f1b9g", nullptr},
    {"3<nen>B<gumi><kinpachi><sensei>", "u+0033 u+5E74 U+0042 u+7D44 u+91D1 u+516B u+5148 u+751F",
     "3B-ww4c5e180e575a65lsy2b", nullptr},
    {"<amuro><namie>-with-SUPER-MONKEYS",
     "u+5B89 u+5BA4 u+5948 u+7F8E u+6075 u+002D u+0077 u+0069 u+0074 u+0068 u+002D U+0053 U+0055 U+0050 "
     "U+0045 U+0052 u+002D U+004D U+004F U+004E U+004B U+0045 U+0059 U+0053",
     "-with-SUPER-MONKEYS-pc58ag80a8qai00g7n9n", nullptr},
    {"Hello-Another-Way-<sorezore><no><basho>",
     "U+0048 u+0065 u+006C u+006C u+006F u+002D U+0041 u+006E u+006F u+0074 u+0068 u+0065 u+0072 u+002D "
     "U+0057 u+0061 u+0079 u+002D u+305D u+308C u+305E u+308C u+306E u+5834 u+6240",
     "Hello-Another-Way--fc4qua05auwb3674vfr0b", nullptr},
    {"<hitotsu><yane><no><shita>2", "u+3072 u+3068 u+3064 u+5C4B u+6839 u+306E u+4E0B u+0032",
     "2-u9tlzr9756bt3uc0v", nullptr},
    {"Maji<de>Koi<suru>5<byou><mae>",
     "U+004D u+0061 u+006A u+0069 u+3067 U+004B u+006F u+0069 u+3059 u+308B u+0035 u+79D2 u+524D",
     "MajiKoi5-783gue6qz075azm5e", nullptr},
    {"<pafii>de<runba>", "u+30D1 u+30D5 u+30A3 u+30FC u+0064 u+0065 u+30EB u+30F3 u+30D0", "de-jg4avhby1noc0d",
     nullptr},
    {"<sono><supiido><de>", "u+305D u+306E u+30B9 u+30D4 u+30FC u+30C9 u+3067", "d9juau41awczczp", nullptr},
    {"-> $1.00 <-", "u+002D u+003E u+0020 u+0024 u+0031 u+002E u+0030 u+0030 u+0020 u+003C u+002D",
     "-> $1.00 <--", nullptr},
};

// flags[i] is the case flag of codePoints[i]; Parse fills both in step.
struct Parsed {
  punycode_array codePoints;
  std::vector<bool> flags;
};

// Each item's first character sets the flag, and the digits after the two-character prefix are
// read as hex: "U+0050" gives 0x50 with the flag set.
Parsed Parse(const char* notation) {
  Parsed p;
  std::istringstream in(notation);
  std::string item;
  while (in >> item) {
    p.flags.push_back(item[0] == 'U');
    p.codePoints.push_back(static_cast<uint32_t>(std::stoul(item.substr(2), nullptr, 16)));
  }
  return p;
}

// Writes one, two or three bytes per code point, so values from U+10000 up are not handled.
// Example: 0xE9 gives 0xC0|(0xE9>>6) = 0xC3 and 0x80|(0xE9&0x3F) = 0xA9.
std::string Utf8(const punycode_array& cps) {
  std::string out;
  for (uint32_t cp : cps) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

TEST(Punycode, SampleStringsEncodeToTheirPublishedForms) {
  for (const Sample& s : kSamples) {
    const Parsed p = Parse(s.codePoints);
    std::string out;
    // On entry length is the output capacity; on success it holds the number of characters
    // written.
    std::size_t length = 256;
    ASSERT_EQ(PunycodeEncode(p.codePoints, &p.flags, out, length), kPunycodeSuccess) << s.name;
    EXPECT_EQ(out, s.encoded) << s.name;
    EXPECT_EQ(length, out.size()) << s.name;

    const std::string plain = s.plain ? s.plain : s.encoded;
    length = 256;
    // Without flags the encoder writes no case annotation, so the result must match the plain
    // form.
    ASSERT_EQ(PunycodeEncode(p.codePoints, nullptr, out, length), kPunycodeSuccess) << s.name;
    EXPECT_EQ(out, plain) << s.name;
    // The UTF-8 wrapper also encodes without flags.
    EXPECT_EQ(PunycodeEncodeLabel(Utf8(p.codePoints)), plain) << s.name;
  }
}

TEST(Punycode, SampleStringsDecodeWithTheirCaseFlags) {
  for (const Sample& s : kSamples) {
    const Parsed p = Parse(s.codePoints);
    punycode_array cps;
    std::vector<bool> flags;
    std::size_t length = 256;
    // On success length becomes the number of code points decoded, and flags gets one entry per
    // code point.
    ASSERT_EQ(PunycodeDecode(s.encoded, length, &flags, cps), kPunycodeSuccess) << s.name;
    EXPECT_EQ(cps, p.codePoints) << s.name;
    EXPECT_EQ(flags, p.flags) << s.name;
    EXPECT_EQ(length, cps.size()) << s.name;
    // The label wrapper returns the decoded code points as UTF-8.
    EXPECT_EQ(PunycodeDecodeLabel(s.encoded), Utf8(p.codePoints)) << s.name;
  }
}

TEST(Punycode, DecodeReportsBadInput) {
  struct Case {
    const char* name;
    std::string input;
    std::size_t capacity;
    int status;
  };
  const Case cases[] = {
      {"empty", "", 10, kPunycodeEmptyInput},
      {"number cut off by the end", "bcher-kv", 10, kPunycodeBadInput},
      {"character that is no digit", "bcher-k!a", 10, kPunycodeBadInput},
      {"8-bit byte among the basic ones", "b\xC3\xBC-kva", 10, kPunycodeBadInput},
      {"8-bit byte among the digits", "bcher-k\xC3\xBC", 10, kPunycodeBadInput},
      {"delimiter first", "-kva", 10, kPunycodeBadInput},
      {"weight beyond 32 bits", "99999999999999", 20, kPunycodeOverflow},
      {"more basic code points than room", "bcher-kva", 3, kPunycodeBigOutput},
      {"more code points than room", "bcher-kva", 5, kPunycodeBigOutput},
  };
  for (const Case& c : cases) {
    // Prefilling the output shows every failure clears it, and the check below shows length keeps
    // the capacity.
    punycode_array cps{1, 2};
    std::size_t length = c.capacity;
    EXPECT_EQ(PunycodeDecode(c.input, length, nullptr, cps), c.status) << c.name;
    EXPECT_TRUE(cps.empty()) << c.name;
    EXPECT_EQ(length, c.capacity) << c.name;
    // The label wrapper gives itself room for every input character.
    if (c.status != kPunycodeBigOutput) {
      // Every non-capacity failure yields an empty label.
      EXPECT_EQ(PunycodeDecodeLabel(c.input), "") << c.name;
    }
  }
}

TEST(Punycode, EncodeReportsBadInput) {
  struct Case {
    const char* name;
    punycode_array input;
    std::vector<bool> flags;
    bool withFlags;
    std::size_t capacity;
    int status;
  };
  const Case cases[] = {
      {"empty", {}, {}, false, 10, kPunycodeEmptyInput},
      {"delta beyond 32 bits", {0x100, 0xFFFFFFFF}, {}, false, 40, kPunycodeOverflow},
      {"no room for the delimiter", {'a', 'b', 0xFC}, {}, false, 2, kPunycodeBigOutput},
      {"no room for the digits", {'a', 'b', 0xFC}, {}, false, 5, kPunycodeBigOutput},
      {"flags of the wrong length", {'a', 0xFC}, {true}, true, 10, kPunycodeBadInput},
  };
  for (const Case& c : cases) {
    // Starting with "old" shows a failed encode leaves the output empty.
    std::string out = "old";
    std::size_t length = c.capacity;
    EXPECT_EQ(PunycodeEncode(c.input, c.withFlags ? &c.flags : nullptr, out, length), c.status) << c.name;
    EXPECT_EQ(out, "") << c.name;
    EXPECT_EQ(length, c.capacity) << c.name;
  }
}

TEST(Punycode, DigitsOfEitherCaseDecode) {
  // Digits are read in either case, so "KVA" decodes like "kva".
  EXPECT_EQ(PunycodeDecodeLabel("bcher-KVA"), "b\xC3\xBC" "cher");
  // Basic code points keep their case.
  EXPECT_EQ(PunycodeDecodeLabel("BCHER-kva"), "B\xC3\xBC" "CHER");
}

TEST(Punycode, CharactersBeyondTheBasicPlaneAreSingleCodePoints) {
  // U+1F4A9 encodes as one code point, as every resolver expects.
  EXPECT_EQ(PunycodeEncodeLabel("\xF0\x9F\x92\xA9"), "ls8h");
  EXPECT_EQ(PunycodeDecodeLabel("ls8h"), "\xF0\x9F\x92\xA9");

  // Labels written as UTF-16 surrogate halves still read as the character.
  std::string halves;
  std::size_t length = 16;
  // Two surrogate halves are encoded as two separate code points.
  ASSERT_EQ(PunycodeEncode({0xD83D, 0xDCA9}, nullptr, halves, length), kPunycodeSuccess);
  EXPECT_EQ(PunycodeDecodeLabel(halves), "\xF0\x9F\x92\xA9");

  // What UTF-8 cannot carry gives the failure result.
  for (const punycode_array& unwritable : {punycode_array{0xD83D}, punycode_array{0x110000}}) {
    std::string encoded;
    length = 16;
    // Encoding accepts a lone surrogate and a value above U+10FFFF; only the conversion to UTF-8
    // fails.
    ASSERT_EQ(PunycodeEncode(unwritable, nullptr, encoded, length), kPunycodeSuccess);
    EXPECT_EQ(PunycodeDecodeLabel(encoded), "") << encoded;
  }
}

TEST(Idn, HostsConvertBothWays) {
  struct Case {
    const char* unicode;
    const char* ascii;
  };
  // Labels containing non-ASCII gain the "xn--" prefix, and ASCII labels pass unchanged in either
  // direction. Empty labels between dots survive, and basic characters keep their case
  // ("xn--Bcher-kva").
  const Case cases[] = {
      {"b\xC3\xBC" "cher.example", "xn--bcher-kva.example"},
      {"B\xC3\xBC" "cher.Example", "xn--Bcher-kva.Example"},
      {"Mail.Example.COM", "Mail.Example.COM"},
      {"a..b\xC3\xBC" "cher", "a..xn--bcher-kva"},
      {"\xE4\xBE\x8B\xE3\x81\x88.\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88", "xn--r8jz45g.xn--zckzah"},
      {"\xF0\x9F\x92\xA9.la", "xn--ls8h.la"},
      {"", ""},
  };
  for (const Case& c : cases) {
    // Each case is checked in both directions; the ASCII form labels any failure.
    EXPECT_EQ(IDNToASCII(c.unicode), c.ascii) << c.ascii;
    EXPECT_EQ(IDNToUnicode(c.ascii), c.unicode) << c.ascii;
  }
}

TEST(Idn, ToAsciiKeepsTrailingDotAndEmptiesBadLabels) {
  // A trailing dot survives the conversion to ASCII.
  EXPECT_EQ(IDNToASCII("b\xC3\xBC" "cher.example."), "xn--bcher-kva.example.");
  EXPECT_EQ(IDNToASCII(".b\xC3\xBC" "cher"), ".xn--bcher-kva");
  // A Latin-1 byte is not UTF-8: that label cannot be converted, the others are.
  EXPECT_EQ(IDNToASCII("b\xFC" "cher.b\xC3\xBC" "cher.example"), ".xn--bcher-kva.example");
}

TEST(Idn, ToUnicodeNeedsLowerCasePrefixAndEmptiesBadLabels) {
  struct Case {
    const char* ascii;
    const char* unicode;
  };
  // Only a lower-case "xn--" prefix triggers decoding, though the digits after it may be upper
  // case. A trailing dot is dropped. A label that fails to decode, including a bare "xn--",
  // becomes empty while its neighbours and dots remain.
  const Case cases[] = {
      {"XN--BCHER-KVA.example", "XN--BCHER-KVA.example"},
      {"Xn--bcher-kva.xn--bcher-kva", "Xn--bcher-kva.b\xC3\xBC" "cher"},
      {"xn--bcher-KVA.example", "b\xC3\xBC" "cher.example"},
      {"xn--bcher-kva.example.", "b\xC3\xBC" "cher.example"},
      {"xn--bcher-kva..example", "b\xC3\xBC" "cher..example"},
      {"xn--bcher-k!a.example", ".example"},
      {"www.xn--99999999999999.example", "www..example"},
      {"xn--.example", ".example"},
  };
  for (const Case& c : cases) EXPECT_EQ(IDNToUnicode(c.ascii), c.unicode) << c.ascii;
}

}  // namespace
