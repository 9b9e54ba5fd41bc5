/* play_sdl.c: a module as a game's level music. SDL2 asks for audio in its
 * callback; libzqplayer renders exactly that many frames, for ever.
 * usage: play_sdl FILE [SECONDS]   (without SECONDS: until Enter) */
#include <stdio.h>
#include <stdlib.h>

#include <SDL.h>
#include <zqplayer/zqplayer.h>

static void fill(void *user, Uint8 *stream, int bytes)
{
    long got = zqp_render_s16((zqp_player *)user, (short *)stream, bytes / 4);
    if (got < 0) got = 0;
    SDL_memset(stream + got * 4, 0, (size_t)(bytes - got * 4)); /* silence after an end */
}

int main(int argc, char **argv)
{
    SDL_AudioSpec want, have;
    SDL_AudioDeviceID device;
    zqp_player *player;
    int status;

    if (argc < 2) {
        fprintf(stderr, "usage: %s FILE [SECONDS]\n", argv[0]);
        return 2;
    }
    player = zqp_create();
    status = player ? zqp_load_file(player, argv[1]) : ZQP_ERROR_OUT_OF_MEMORY;
    if (status != ZQP_OK) {
        fprintf(stderr, "%s: %s\n", argv[1], zqp_error_message(status));
        zqp_destroy(player);
        return 1;
    }
    zqp_set_repeat(player, ZQP_REPEAT_FOREVER);

    SDL_zero(want);
    want.freq = 44100; /* the library's default rate, stereo 16-bit */
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = fill;
    want.userdata = player;
    if (SDL_Init(SDL_INIT_AUDIO) != 0 || (device = SDL_OpenAudioDevice(NULL, 0, &want, &have, 0)) == 0) {
        fprintf(stderr, "no sound device: %s\n", SDL_GetError());
        zqp_destroy(player);
        return 1;
    }
    SDL_PauseAudioDevice(device, 0);
    if (argc > 2) SDL_Delay((Uint32)(atof(argv[2]) * 1000.0));
    else (void)getchar();
    SDL_CloseAudioDevice(device); /* the callback has stopped once this returns */
    SDL_Quit();
    printf("played %.2f s of %s\n", zqp_time(player), argv[1]);
    zqp_destroy(player);
    return 0;
}
