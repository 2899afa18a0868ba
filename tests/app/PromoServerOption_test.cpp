// The command line's promotion server: an http or https address, or refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Options.h"

namespace {
// The arguments are a copy, which gives ParseOptions writable text and room for a program name in
// front. Pointers are taken after that insert, since it moves the strings.
bool Parse(std::vector<std::string> args, app::Options& o, std::string& error) {
    args.insert(args.begin(), "corvadine");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    return app::ParseOptions(static_cast<int>(argv.size()), argv.data(), o, &error, nullptr);
}
}  // namespace

TEST(PromoServerOption, TakesAWebAddressAndRefusesAnythingElse) {
    app::Options o;
    std::string error;
    ASSERT_TRUE(Parse({"--promo-server", "http://127.0.0.1:5000"}, o, error)) << error;
    EXPECT_EQ(o.promoServer, "http://127.0.0.1:5000");
    // No value at all, another scheme, an address without a scheme, and an empty value.
    for (std::vector<std::string> bad : {std::vector<std::string>{"--promo-server"}, {"--promo-server", "ftp://127.0.0.1/"},
                                         {"--promo-server", "127.0.0.1:5000"}, {"--promo-server", ""}}) {
        // Fresh options each time, so an empty promoServer shows the refused value was not stored.
        app::Options other;
        EXPECT_FALSE(Parse(bad, other, error)) << bad.back();
        EXPECT_NE(error.find("--promo-server"), std::string::npos) << error;
        EXPECT_EQ(other.promoServer, "");
    }
}
