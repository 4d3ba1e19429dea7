/* A minimal iconv for the Windows build of freexl: Debian has no Windows build of GNU libiconv,
 * and freexl only ever converts a whole string from a Windows code page (or UTF-16LE) to UTF-8.
 * Conversions go through the Win32 code pages: MultiByteToWideChar, then WideCharToMultiByte. */
#include "iconv.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

struct rc_iconv
{
    unsigned from; /* code page; 1200 is UTF-16LE, which needs no first step */
};

static int code_page(const char *name)
{
    if (_stricmp(name, "UTF-8") == 0)
        return CP_UTF8;
    if (_stricmp(name, "ASCII") == 0)
        return 20127;
    if (_stricmp(name, "UTF-16LE") == 0)
        return 1200;
    if (_stricmp(name, "MacRoman") == 0)
        return 10000;
    if (_strnicmp(name, "CP", 2) == 0 && name[2] >= '0' && name[2] <= '9')
        return atoi(name + 2);
    return -1;
}

iconv_t iconv_open(const char *tocode, const char *fromcode)
{
    const int to = code_page(tocode);
    const int from = code_page(fromcode);
    if (to != CP_UTF8 || from < 0 || (from != 1200 && !IsValidCodePage((UINT)from))) {
        errno = EINVAL;
        return (iconv_t)-1;
    }
    struct rc_iconv *cd = malloc(sizeof *cd);
    if (!cd) {
        errno = ENOMEM;
        return (iconv_t)-1;
    }
    cd->from = (unsigned)from;
    return cd;
}

int iconv_close(iconv_t cd)
{
    free(cd);
    return 0;
}

size_t iconv(iconv_t cd, char **inbuf, size_t *inleft, char **outbuf, size_t *outleft)
{
    if (!inbuf || !*inbuf || *inleft == 0)
        return 0;
    const struct rc_iconv *c = cd;
    wchar_t *wide = NULL;
    int nwide;
    if (c->from == 1200) {
        if (*inleft % 2) {
            errno = EINVAL;
            return (size_t)-1;
        }
        nwide = (int)(*inleft / 2);
        wide = malloc(sizeof(wchar_t) * (size_t)nwide);
        if (!wide) {
            errno = ENOMEM;
            return (size_t)-1;
        }
        memcpy(wide, *inbuf, *inleft);
    } else {
        nwide = MultiByteToWideChar(c->from, MB_ERR_INVALID_CHARS, *inbuf, (int)*inleft, NULL, 0);
        if (nwide <= 0) {
            errno = EILSEQ;
            return (size_t)-1;
        }
        wide = malloc(sizeof(wchar_t) * (size_t)nwide);
        if (!wide) {
            errno = ENOMEM;
            return (size_t)-1;
        }
        MultiByteToWideChar(c->from, MB_ERR_INVALID_CHARS, *inbuf, (int)*inleft, wide, nwide);
    }
    const int need = WideCharToMultiByte(CP_UTF8, 0, wide, nwide, NULL, 0, NULL, NULL);
    if (need <= 0) {
        free(wide);
        errno = EILSEQ;
        return (size_t)-1;
    }
    if ((size_t)need > *outleft) {
        free(wide);
        errno = E2BIG;
        return (size_t)-1;
    }
    WideCharToMultiByte(CP_UTF8, 0, wide, nwide, *outbuf, need, NULL, NULL);
    free(wide);
    *inbuf += *inleft;
    *inleft = 0;
    *outbuf += need;
    *outleft -= (size_t)need;
    return 0;
}

/* freexl's configure asks for it, as GNU libiconv's libcharset has it. */
const char *locale_charset(void)
{
    static char name[16];
    snprintf(name, sizeof name, "CP%u", GetACP());
    return name;
}
