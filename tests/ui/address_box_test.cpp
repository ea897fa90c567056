// What Enter in the address box takes for an address.
#include "support/test_helpers.h"
#include "ui/address_box.h"

#include <gtest/gtest.h>

namespace {

// RowName turns name into the test's suffix, so each must be unique and made of letters, digits or
// underscores.
struct KindCase {
    const char* name;
    const char* text;
    AddressKind kind;
};

class AddressBoxKind : public ::testing::TestWithParam<KindCase> {};

// The texts hold Japanese, so they are decoded as UTF-8 before the call.
TEST_P(AddressBoxKind, SchemeOrWwwMakesAnAddress) {
    EXPECT_EQ(AddressKindOf(QString::fromUtf8(GetParam().text)), GetParam().kind);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, AddressBoxKind,
    ::testing::Values(KindCase{"Http", "http://tv.example.jp/", AddressKind::Web},
                      KindCase{"HttpsUpperCase", "HTTPS://tv.example.jp/a", AddressKind::Web},
                      KindCase{"File", "file:///home/u/html/", AddressKind::LocalFile},
                      KindCase{"WwwHost", "www.example.jp", AddressKind::Web},
                      KindCase{"WwwUpperCase", "WWW.EXAMPLE.JP/x", AddressKind::Web},
                      KindCase{"SpacesAround", "  http://tv.example.jp/  ", AddressKind::Web},
                      KindCase{"HostAlone", "example.jp", AddressKind::Other},
                      KindCase{"Words", "ニュース 東京", AddressKind::Other},
                      KindCase{"WordsWithWww", "www の 番組", AddressKind::Other},
                      KindCase{"FullWidthSpace", "www.example.jp　東京", AddressKind::Other},
                      KindCase{"SchemeInsideWords", "見た http://a.jp/", AddressKind::Other},
                      KindCase{"OtherScheme", "ftp://files.example.jp/", AddressKind::Other},
                      KindCase{"Script", "javascript:alert(1)", AddressKind::Other},
                      KindCase{"Empty", "", AddressKind::Other}),
    RowName());

} // namespace
