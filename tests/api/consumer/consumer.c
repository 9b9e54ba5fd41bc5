/* A program outside the project, built against the installed library (once
 * through pkg-config, once through find_package): renders one pass of a
 * module to a 16-bit stereo WAV file, as `zqplay render` does. */
#include <stdio.h>

#include <zqplayer/zqplayer.h>

static void put(FILE *out, unsigned long value, int bytes)
{
    int i;
    for (i = 0; i < bytes; ++i) fputc((int)((value >> (8 * i)) & 0xFF), out);
}

static void header(FILE *out, unsigned long data)
{
    fseek(out, 0, SEEK_SET);
    fputs("RIFF", out);
    put(out, 36 + data, 4);
    fputs("WAVEfmt ", out);
    put(out, 16, 4);
    put(out, 1, 2);
    put(out, 2, 2);
    put(out, 44100, 4);
    put(out, 44100L * 4, 4);
    put(out, 4, 2);
    put(out, 16, 2);
    fputs("data", out);
    put(out, data, 4);
}

int main(int argc, char **argv)
{
    static short block[2 * 1000];
    zqp_player *player;
    FILE *out;
    long frames, i;
    unsigned long data = 0;
    int status;

    if (argc != 3) return 2;
    if (zqp_version() != ZQP_VERSION) {
        fprintf(stderr, "header %s, library %s\n", ZQP_VERSION_STRING, zqp_version_string());
        return 1;
    }
    player = zqp_create();
    status = zqp_load_file(player, argv[1]);
    if (status != ZQP_OK) {
        fprintf(stderr, "%s: %s\n", argv[1], zqp_error_message(status));
        return 1;
    }
    out = fopen(argv[2], "wb");
    if (!out) return 1;
    header(out, 0);
    /* An odd block size on purpose: the samples must not depend on it. */
    while ((frames = zqp_render_s16(player, block, 1000)) > 0) {
        for (i = 0; i < 2 * frames; ++i) put(out, (unsigned long)(unsigned short)block[i], 2);
        data += (unsigned long)frames * 4;
    }
    header(out, data);
    fclose(out);
    zqp_destroy(player);
    return 0;
}
