// Sender rewriting: the forms written, read back and reversed.
#include "delivery/SRS.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/crypto/Digest.h"

namespace {

// 2023-11-14 22:13:20 UTC: day 19675, stamp 219.
constexpr std::time_t kSRSNow = 1700000000;

// Each case pairs an address with the answer IsSRSAddress must give: the prefix is matched with
// case ("srs0" fails), only SRS0 and SRS1 count, a "=", "+" or "-" must follow it (":" or nothing
// fails), and a leading "<" is looked past.
TEST(SRS, RecognisesOnlyTheExactPrefixes) {
  struct Case {
    const char* address;
    bool srs;
  } cases[] = {
      {"SRS0=h=1=d=u@f", true},   {"<SRS1+h=x==h=1=d=u@f>", true}, {"SRS0-x@f", true},
      {"srs0=h=1=d=u@f", false},  {"SRS2=h=1=d=u@f", false},       {"SRS0", false},
      {"SRS0:h=1=d=u@f", false},  {"user@example.com", false},     {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSRSAddress(c.address), c.srs) << c.address;
}

TEST(SRS, ForwardingTwiceGivesSRS0ThenSRS1AndReversesToTheOriginal) {
  // 1700000000 seconds over 86400 is day 19675, and the stamp keeps it modulo 1024: 19675 - 19 *
  // 1024 = 219.
  const std::int32_t stamp = SRSStamp(kSRSNow);
  EXPECT_EQ(stamp, 19675 % 1024);
  const std::string first = SRSForward("key", "Ann <ann@origin.example>", "fwd.example", kSRSNow);
  // The expected hash is built by hand so the input order is pinned: secret, stamp, original
  // domain, the new address, then the secret again.
  const std::string hash = Sha1OfString("key" + std::to_string(stamp) + "origin.example" + "ann@fwd.example" + "key", true);
  EXPECT_EQ(first, "<SRS0=" + hash + "=" + std::to_string(stamp) + "=origin.example=ann@fwd.example>");

  // A second forwarder with another secret writes SRS1, not a nested SRS0: its own hash over the
  // first forwarder and the new address, the first forwarder, "==", then the SRS0 fields
  // unchanged.
  const std::string second = SRSForward("other", first, "next.example", kSRSNow);
  const std::string hash1 = SRSHash("other", stamp, "fwd.example", "ann@next.example");
  EXPECT_EQ(second, "<SRS1=" + hash1 + "=fwd.example==" + hash + "=" + std::to_string(stamp) +
                        "=origin.example=ann@next.example>");

  TSRSAddress parsed;
  // The parse must split at "==" so each hop's hash and the stamp land in their own fields, while
  // Domain is the newest forwarder's, after the last "@".
  ASSERT_TRUE(ParseSRSAddress(second, parsed));
  EXPECT_FALSE(parsed.IsSRS0);
  EXPECT_EQ(parsed.Hash1, hash1);
  EXPECT_EQ(parsed.FirstForwarder, "fwd.example");
  EXPECT_EQ(parsed.Hash, hash);
  EXPECT_EQ(parsed.Stamp, stamp);
  EXPECT_EQ(parsed.OriginalDomain, "origin.example");
  EXPECT_EQ(parsed.LocalPart, "ann");
  EXPECT_EQ(parsed.Domain, "next.example");

  // A third forwarder changes only the domain after "@".
  const std::string third = SRSForward("key", second, "last.example", kSRSNow);
  EXPECT_EQ(third.substr(0, third.rfind('@')), second.substr(0, second.rfind('@')));
  EXPECT_EQ(third.substr(third.rfind('@')), "@last.example>");

  // With false one hop is peeled, giving back the SRS0 the first forwarder sent; with true the
  // SRS1 goes straight to the original sender, and an SRS0 reaches it with false already.
  EXPECT_EQ(SRSReverse(second, false), "<SRS0=" + hash + "=" + std::to_string(stamp) + "=origin.example=ann@fwd.example>");
  EXPECT_EQ(SRSReverse(second, true), "<ann@origin.example>");
  EXPECT_EQ(SRSReverse(first, false), "<ann@origin.example>");
}

TEST(SRS, TheNullSenderStaysAndALocalPartWithSeparatorsRoundTrips) {
  EXPECT_EQ(SRSForward("key", "<>", "fwd.example", kSRSNow), "<>");
  EXPECT_EQ(SRSForward("key", "", "fwd.example", kSRSNow), "<>");

  // The local part is the last field, after the original domain, so any "=" or "+" inside it must
  // stay whole, over one hop and over two.
  for (const char* local : {"a=b", "x==y=", "list+tag"}) {
    const std::string sender = std::string(local) + "@origin.example";
    const std::string once = SRSForward("key", sender, "fwd.example", kSRSNow);
    EXPECT_EQ(SRSReverse(once, true), "<" + sender + ">") << local;
    const std::string twice = SRSForward("key", once, "next.example", kSRSNow);
    EXPECT_EQ(SRSReverse(twice, true), "<" + sender + ">") << local;
  }
}

TEST(SRS, AnEmptySecretStillHashesAndOtherSeparatorsAreRead) {
  // The secret is joined on both ends of the hash input, so with an empty one only stamp, domain
  // and address remain, "5du@f" here.
  EXPECT_EQ(SRSHash("", 5, "d", "u@f"), Sha1OfString("5du@f", true));
  TSRSAddress parsed;
  ASSERT_TRUE(ParseSRSAddress("SRS0+HHH=77=origin.example=bob@fwd.example", parsed));
  EXPECT_TRUE(parsed.IsSRS0);
  EXPECT_EQ(parsed.Hash, "HHH");
  EXPECT_EQ(parsed.Stamp, 77);
  EXPECT_EQ(parsed.OriginalDomain, "origin.example");
  EXPECT_EQ(parsed.LocalPart, "bob");
  // Not an SRS address: its parts are still filled.
  EXPECT_FALSE(ParseSRSAddress("<carol@plain.example>", parsed));
  EXPECT_EQ(parsed.LocalPart, "carol");
  EXPECT_EQ(parsed.Domain, "plain.example");
  // Truncated forms give what they hold and no more.
  for (const char* cut : {"SRS0=", "SRS0=h", "SRS1=h", "SRS1=h=fw", "SRS1=h=fw=", "SRS0=h=99999999999999=d"}) {
    // The prefix alone makes each cut form count as SRS, and the stamp never reads as negative,
    // even from digits that overflow a 32-bit value.
    EXPECT_TRUE(ParseSRSAddress(cut, parsed)) << cut;
    EXPECT_GE(parsed.Stamp, 0) << cut;
  }
}

// Another forwarder's stamp need not be our decimal day count: it goes on
// as it was written, forwarded again and reversed alike.
TEST(SRS, AStampOfAnotherSchemeGoesOnAsItWasWritten) {
  for (const char* stamp : {"KC", "007", "219"}) {
    SCOPED_TRACE(stamp);
    const std::string s = stamp;
    const std::string srs1 = "<SRS1=h1=fw.example==HH=" + s + "=orig.example=ann@fwd.example>";
    TSRSAddress parsed;
    ASSERT_TRUE(ParseSRSAddress(srs1, parsed));
    // StampText keeps the field exactly as written, leading zeros included, while Stamp holds its
    // decimal value, 0 for "KC".
    EXPECT_EQ(parsed.StampText, s);
    EXPECT_EQ(parsed.Stamp, s == "KC" ? 0 : s == "007" ? 7 : 219);

    const std::string again = SRSForward("key", srs1, "last.example", kSRSNow);
    EXPECT_EQ(again, "<SRS1=h1=fw.example==HH=" + s + "=orig.example=ann@last.example>");
    EXPECT_EQ(SRSReverse(srs1, false), "<SRS0=HH=" + s + "=orig.example=ann@fw.example>");

    const std::string srs0 = "SRS0=HH=" + s + "=orig.example=ann@fwd.example";
    // Turning a foreign SRS0 into SRS1 hashes the stamp text as it stands in the address, not this
    // forwarder's own stamp of 219.
    EXPECT_EQ(SRSForward("key", srs0, "next.example", kSRSNow),
              "<SRS1=" + Sha1OfString("key" + s + "fwd.example" + "ann@next.example" + "key", true) +
                  "=fwd.example==HH=" + s + "=orig.example=ann@next.example>");
  }
}

// A domain holding the separator would be read back as fields, and a form
// longer than an address could only be cut: such a sender is passed on as
// it came, never rewritten into a form that reverses to another address.
TEST(SRS, ASenderThatCannotBeRewrittenGoesAsItCame) {
  // Each sender holds "=" in a domain the rewrite would carry; it is handed back in angle brackets
  // with any display name dropped, and an SRS0 sent by such a forwarder is not turned into SRS1.
  struct Case {
    const char* sender;
    const char* forwarded;
  } cases[] = {
      {"user@ex=ample.com", "<user@ex=ample.com>"},
      {"Ann <user@ex=ample.com>", "<user@ex=ample.com>"},
      {"n@=", "<n@=>"},
      {"SRS0=HH=219=orig.example=ann@f=wd.example", "<SRS0=HH=219=orig.example=ann@f=wd.example>"},
  };
  for (const Case& c : cases) EXPECT_EQ(SRSForward("key", c.sender, "fwd.example", kSRSNow), c.forwarded) << c.sender;
  // 227 bytes of SRS0 fit; the SRS1 form of that would not.
  const std::string fits = std::string(150, 'a') + "@origin.example";
  // The 165-byte sender gives 5 + 40 hash + 5 + 14 + 1 + 150 + 12 = 227 bytes of SRS0, 229 with
  // the brackets; forwarding it again returns it unchanged.
  const std::string once = SRSForward("key", fits, "fwd.example", kSRSNow);
  EXPECT_EQ(once.size(), 229u);
  EXPECT_EQ(SRSReverse(once, true), "<" + fits + ">");
  EXPECT_EQ(SRSForward("key", once, "next.example", kSRSNow), once);
  const std::string tooLong = std::string(200, 'a') + "@origin.example";
  EXPECT_EQ(SRSForward("key", tooLong, "fwd.example", kSRSNow), "<" + tooLong + ">");
  const std::string longest(300, 'b');
  // The 310-byte address can be neither rewritten nor passed whole: it comes back cut to its first
  // 253 bytes, which drops the domain.
  const std::string cut = SRSForward("key", longest + "@x.example", "fwd.example", kSRSNow);
  EXPECT_EQ(cut, "<" + std::string(253, 'b') + ">");
  // An SRS1 address drops its forwarding domain anyway.
  EXPECT_EQ(SRSForward("key", "SRS1=h1=fw.example==HH=219=orig.example=ann@f=wd.example", "next.example", kSRSNow),
            "<SRS1=h1=fw.example==HH=219=orig.example=ann@next.example>");
}

TEST(SRS, TheTestAndTheParseReadAnAddressAlike) {
  // IsSRSAddress and ParseSRSAddress must agree on leading text, doubled brackets and fields that
  // end early.
  for (const char* address : {"1SRS0=>B", "<SRS0=h=1=d=u@f>", "x <SRS1=a=b==c=1=d=u@f>", "SRS0=>", "<<SRS0=a>>"}) {
    TSRSAddress parsed;
    EXPECT_EQ(ParseSRSAddress(address, parsed), IsSRSAddress(address)) << address;
  }
}

}  // namespace
