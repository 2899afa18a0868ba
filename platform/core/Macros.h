/*
 * Applies a macro to each argument in turn by forcing repeated rescans of a deferred call:
 * CV_FOR_EACH(M, a, b) becomes M(a) M(b).
 */
#pragma once
// Preprocessor iteration used by the registration lists (up to 256 entries).
#define CV_PARENS ()
#define CV_EXPAND(...) CV_EXPAND4(CV_EXPAND4(CV_EXPAND4(CV_EXPAND4(__VA_ARGS__))))
#define CV_EXPAND4(...) CV_EXPAND3(CV_EXPAND3(CV_EXPAND3(CV_EXPAND3(__VA_ARGS__))))
#define CV_EXPAND3(...) CV_EXPAND2(CV_EXPAND2(CV_EXPAND2(CV_EXPAND2(__VA_ARGS__))))
#define CV_EXPAND2(...) CV_EXPAND1(CV_EXPAND1(CV_EXPAND1(CV_EXPAND1(__VA_ARGS__))))
#define CV_EXPAND1(...) __VA_ARGS__
#define CV_FOR_EACH(macro, ...) __VA_OPT__(CV_EXPAND(CV_FOR_EACH_HELPER(macro, __VA_ARGS__)))
// Keeping CV_PARENS apart delays the next step to a later scan; a direct self-call would not
// expand.
#define CV_FOR_EACH_HELPER(macro, a1, ...) macro(a1) __VA_OPT__(CV_FOR_EACH_AGAIN CV_PARENS(macro, __VA_ARGS__))
#define CV_FOR_EACH_AGAIN() CV_FOR_EACH_HELPER
#define CV_CAT_(a, b) a##b
// The extra step expands macro arguments before they are pasted.
#define CV_CAT(a, b) CV_CAT_(a, b)
