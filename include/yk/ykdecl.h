// How the application interface headers (ykapi.h and the headers it
// includes) declare their constants, records and helpers, so that the same
// text serves C programs (C11) and C++ programs (C++17 and later):
//
// - a constant is an inline constexpr variable of its type in C++, and an
//   enumerator in C (usable in a switch and in other constant expressions;
//   every value fits an int);
// - a fixed text (a format name) is an inline constexpr array in C++ and a
//   static array in C;
// - a record's layout is checked when it is compiled, in both;
// - the inline helpers have internal linkage in C;
// - the object records live in the namespace yk in C++ and at file scope
//   in C: YK_OBJECT(LpiPerfRecord) names one in either;
// - a conversion the helpers need is a static_cast in C++ and a cast in C
//   (YK_CAST), so that neither warns in strict builds.
#pragma once

#ifdef __cplusplus
#define YK_CONSTANT(type, name, value) inline constexpr type name = value
#define YK_TEXT(name, value) inline constexpr char name[] = value
#define YK_ASSERT_LAYOUT(condition) static_assert(condition, #condition)
#define YK_INLINE inline
#define YK_CONSTEXPR_INLINE constexpr inline
#define YK_ZERO_INIT {}
#define YK_OBJECT(name) ::yk::name
#define YK_CAST(type, value) static_cast<type>(value)
#else
#define YK_CONSTANT(type, name, value) enum { name = (value) }
#define YK_TEXT(name, value) static const char name[] = value
#define YK_ASSERT_LAYOUT(condition) _Static_assert(condition, #condition)
#define YK_INLINE static inline
#define YK_CONSTEXPR_INLINE static inline
#define YK_ZERO_INIT {0}
#define YK_OBJECT(name) name
#define YK_CAST(type, value) ((type)(value))
#endif
