/* See iconv-win32.c. */
#ifndef RC_LOCALCHARSET_WIN32_H
#define RC_LOCALCHARSET_WIN32_H
#ifdef __cplusplus
extern "C" {
#endif
/* C linkage lets C and C++ sources link against one symbol. */
const char *locale_charset(void);
#ifdef __cplusplus
}
#endif
#endif
