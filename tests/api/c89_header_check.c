/* The public header must compile as strict C89 with every warning on. */
#include <zqplayer/zqplayer.h>

long zq_c89_header_check(void)
{
    return ZQP_VERSION + (long)ZQP_MAX_MODULE_BYTES;
}
