#pragma once
// Numbers as the screens show them: coin balances and scores grouped in
// thousands, so a long balance still reads at a glance and fits its box.
#include <string>

namespace shell {

// 1234567 -> "1,234,567"; negative numbers keep their sign.
std::string GroupedNumber(long long value);

}  // namespace shell
