/* zqplayer.h: libzqplayer, a tracker-module player (MOD, S3M, XM, IT, VATM)
 * for C, C++ and anything with a C FFI.
 *
 * A player handle holds one song. Create it, load a module from memory or a
 * file, then render interleaved PCM frames in blocks of any size:
 *
 *     zqp_player *p = zqp_create();
 *     if (p && zqp_load_file(p, "song.xm") == ZQP_OK)
 *         while ((n = zqp_render_s16(p, buffer, 1024)) > 0) write_out(buffer, n);
 *     zqp_destroy(p);
 *
 * Conventions: functions that can fail return ZQP_OK (0) or a negative error
 * value (ZQP_ERROR_...); zqp_error_message() turns one into English text.
 * Nothing here aborts, prints or throws. Times are in seconds, rates in frames
 * per second, a frame is one sample per output channel. Orders, patterns,
 * rows, channels, samples and instruments are numbered from 0 unless a
 * comment says otherwise.
 *
 * Threads: there is no global state. One handle must be used by one thread
 * at a time; different handles may be used on different threads at once.
 *
 * Real time: everything that grows with the song's length happens when a
 * song is loaded (zqp_load_*) and when the output changes (zqp_set_output,
 * zqp_set_exact): they read the module and make its song map (sub-songs,
 * durations, the time of every row, checkpoints for seeking). Calls marked
 * [real-time] below never allocate, load or scan the song, so a program may
 * make them inside its audio callback: rendering, every getter, the live
 * state, mute, the game controls and choosing a sub-song. Seeks cost a
 * fraction of a millisecond (mixing at most 3 ms of pre-roll); they allocate
 * nothing.
 *
 * C89-compatible. */
#ifndef ZQPLAYER_H
#define ZQPLAYER_H

#include <stddef.h>

#define ZQP_VERSION_MAJOR 1
#define ZQP_VERSION_MINOR 2
#define ZQP_VERSION_PATCH 0
/* The version as one number, major * 10000 + minor * 100 + patch. */
#define ZQP_VERSION (ZQP_VERSION_MAJOR * 10000L + ZQP_VERSION_MINOR * 100L + ZQP_VERSION_PATCH)
#define ZQP_VERSION_STRING "1.2.0"

/* Exported names. A Windows DLL build defines ZQP_BUILDING_LIBRARY; programs
 * that link the static library there define ZQP_STATIC (the CMake package
 * and zqplayer.pc do both). */
#if defined(_WIN32) || defined(__CYGWIN__)
#if defined(ZQP_STATIC)
#define ZQP_API
#elif defined(ZQP_BUILDING_LIBRARY)
#define ZQP_API __declspec(dllexport)
#else
#define ZQP_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define ZQP_API __attribute__((visibility("default")))
#else
#define ZQP_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The opaque player handle. */
typedef struct zqp_player zqp_player;

/* Results. ZQP_OK is 0, every error is negative. */
#define ZQP_OK 0
#define ZQP_ERROR_CANNOT_READ (-1)      /* the file cannot be opened or read */
#define ZQP_ERROR_NOT_A_MODULE (-2)     /* no module signature, not a plausible old MOD */
#define ZQP_ERROR_DAMAGED (-3)          /* a module, but damaged or unsupported */
#define ZQP_ERROR_TOO_LARGE (-4)        /* larger than ZQP_MAX_MODULE_BYTES */
#define ZQP_ERROR_OUT_OF_MEMORY (-5)    /* an allocation failed */
#define ZQP_ERROR_INVALID_ARGUMENT (-6) /* a null handle or pointer, a value out of range */
#define ZQP_ERROR_NO_SONG (-7)          /* the call needs a loaded song */
#define ZQP_ERROR_INTERNAL (-8)         /* a fault of the library itself (since 1.1) */

/* Largest module accepted, in bytes (64 MiB). */
#define ZQP_MAX_MODULE_BYTES (64L * 1024L * 1024L)

/* The longest pass of a song the library follows: a song that has not come
 * back to an order it already played after this many seconds is taken to
 * end its pass there (30 minutes). */
#define ZQP_MAX_PASS_SECONDS 1800L

/* Output rates accepted by zqp_set_output, frames per second. */
#define ZQP_MIN_RATE 8000L
#define ZQP_MAX_RATE 65535L

/* Interpolation modes (zqp_set_interpolation). */
#define ZQP_INTERPOLATION_NEAREST 0
#define ZQP_INTERPOLATION_LINEAR 1
#define ZQP_INTERPOLATION_CUBIC 2
#define ZQP_INTERPOLATION_SINC 3

/* zqp_set_separation: the exact mode's stereo rule, as the intro plays (only VATM songs
 * are panned, every other song plays centred) instead of a percentage. */
#define ZQP_SEPARATION_DESIGN (-1)

/* zqp_set_repeat: repeat for ever. */
#define ZQP_REPEAT_FOREVER (-1L)

/* Loop kinds of zqp_sample_info. */
#define ZQP_LOOP_NONE 0
#define ZQP_LOOP_FORWARD 1
#define ZQP_LOOP_PINGPONG 2

/* ---- Version and errors ---- */

/* The library's version as ZQP_VERSION computes it, for comparing the
 * library found at run time with the header a program was built with. */
ZQP_API long zqp_version(void);
/* The library's version as text, "major.minor.patch". */
ZQP_API const char *zqp_version_string(void);
/* An English message for a result value (static text, never NULL; an
 * unknown value gives "unknown error"). */
ZQP_API const char *zqp_error_message(int error);

/* ---- Handles and loading ---- */

/* A new handle with no song and the default settings: 44,100 Hz, stereo,
 * sinc interpolation, volume ramping on, separation 100 %, play once.
 * NULL only when memory runs out. */
ZQP_API zqp_player *zqp_create(void);
/* Frees the handle and everything it holds; NULL is allowed. */
ZQP_API void zqp_destroy(zqp_player *player);

/* Loads a module from `size` bytes at `data`; the library keeps its own copy,
 * so the caller may free the bytes at once. Replaces any song the handle held
 * and starts at the beginning; the settings stay. Errors: INVALID_ARGUMENT
 * (null handle, null data with a size above 0), NOT_A_MODULE (also for 0
 * bytes), DAMAGED (among others: no pattern channel, no order that plays a
 * pattern, or header counts the file is too short to hold), TOO_LARGE,
 * OUT_OF_MEMORY. After a failed load the handle
 * holds no song: it stays valid, renders nothing and may load again. */
ZQP_API int zqp_load_memory(zqp_player *player, const void *data, size_t size);
/* Reads the file at `path` once and loads it as zqp_load_memory does.
 * Errors: those of zqp_load_memory, CANNOT_READ (missing, unreadable, a
 * directory). */
ZQP_API int zqp_load_file(zqp_player *player, const char *path);
/* 1 when the handle holds a song, else 0. */
ZQP_API int zqp_has_song(const zqp_player *player);

/* Formats zqp_probe tells apart (since 1.1). */
#define ZQP_FORMAT_MOD 1
#define ZQP_FORMAT_S3M 2
#define ZQP_FORMAT_XM 3
#define ZQP_FORMAT_IT 4
#define ZQP_FORMAT_VATM 5

/* Tells the format from the first bytes of a file without loading it (the
 * first 4 KB are enough; more are not read): ZQP_FORMAT_..., or
 * NOT_A_MODULE for bytes no loader takes, INVALID_ARGUMENT for a null
 * pointer with a size. A module that probes well may still be DAMAGED when
 * loaded. Since 1.1. */
ZQP_API int zqp_probe(const void *data, size_t size);

/* How zqp_load_callbacks reads a module: `read` returns the bytes it put
 * into `buffer` (at most `bytes`), 0 at the end, negative on an error;
 * `seek` (whence: SEEK_SET, SEEK_CUR or SEEK_END) returns 0 on success;
 * `tell` returns the position or a negative error. */
typedef long (*zqp_read_fn)(void *user, void *buffer, long bytes);
typedef int (*zqp_seek_fn)(void *user, long offset, int whence);
typedef long (*zqp_tell_fn)(void *user);
/* Loads the module that a game's pack file or archive holds from the
 * stream's current position to its end, through the caller's functions
 * (`user` is handed to each). `seek` and `tell` may both be NULL; given, they
 * find the size first, so that a module above ZQP_MAX_MODULE_BYTES is refused
 * unread. Errors: those of zqp_load_memory, CANNOT_READ (a function reported
 * an error), INVALID_ARGUMENT (null handle or `read`, only one of seek and
 * tell). Since 1.1. */
ZQP_API int zqp_load_callbacks(zqp_player *player, zqp_read_fn read, zqp_seek_fn seek, zqp_tell_fn tell,
                               void *user);

/* ---- Settings (any time; a loaded song goes on from its current time) ---- */

/* Output rate (ZQP_MIN_RATE..ZQP_MAX_RATE frames per second) and channels
 * (1 mono, 2 stereo). Changing either reads the song anew and makes its
 * song map again (work like a load, not for an audio callback), then goes
 * on at the same time. Errors: INVALID_ARGUMENT. */
ZQP_API int zqp_set_output(zqp_player *player, long rate, int channels);
/* The sound settings below take effect from the next tick and allocate
 * nothing once the quality mixer exists (the first setting beyond the exact
 * mode makes it). One exception: in a song that turns a resonant filter on
 * (IT), another interpolation, or switching between the exact mode's
 * nearest-frame mixing and ramps, makes the song map again (work like a
 * load), since its checkpoints hold what the filters heard. */
/* ZQP_INTERPOLATION_NEAREST .. ZQP_INTERPOLATION_SINC. Errors: INVALID_ARGUMENT. */
ZQP_API int zqp_set_interpolation(zqp_player *player, int mode);
/* Volume ramping against clicks: 1 on, 0 off. Errors: INVALID_ARGUMENT. */
ZQP_API int zqp_set_ramping(zqp_player *player, int on);
/* Stereo separation in percent, 0 (mono) .. 200 (wider than the song pans),
 * 100 as the song pans; or ZQP_SEPARATION_DESIGN. Errors: INVALID_ARGUMENT. */
ZQP_API int zqp_set_separation(zqp_player *player, int percent);
/* The exact mode: nearest-frame mixing as the intro plays it, at 44,100 Hz
 * stereo, without ramping, with the intro's stereo rule. Changes the output
 * as zqp_set_output does (work like a load). Errors: INVALID_ARGUMENT. */
ZQP_API int zqp_set_exact(zqp_player *player);
/* How often the song repeats after its first pass: 0 plays it once and
 * stops (the default), N plays it N more times, ZQP_REPEAT_FOREVER never
 * stops. A pass ends where the song comes back to an order it already
 * played, or after ZQP_MAX_PASS_SECONDS. Errors: INVALID_ARGUMENT (below -1). */
ZQP_API int zqp_set_repeat(zqp_player *player, long count);
/* Whether loads make the song map (1, the default) or not (0), from the next
 * load or output change on. The map costs a run of the whole song's ticks at
 * load (a few milliseconds for a long song, against a fraction of one for
 * reading the module); a host that plays every song from its start and needs
 * no durations can leave it out. Without it: zqp_duration and the sub-song's
 * duration are -1, zqp_subsong_count is 1 (the song from the first order),
 * zqp_seek_order gives INVALID_ARGUMENT, and zqp_seek, still exact and free
 * of allocation, runs the song's ticks from its start to the target (about a
 * millisecond per minute of song) instead of from the checkpoint before it.
 * zqp_song_map gives the setting (1 or 0) or INVALID_ARGUMENT. Errors:
 * INVALID_ARGUMENT (null handle, not 0 or 1). Since 1.2. */
ZQP_API int zqp_set_song_map(zqp_player *player, int on);
ZQP_API int zqp_song_map(const zqp_player *player);

/* The settings as they stand [real-time]: output rate (frames per second),
 * output channels (1 or 2), interpolation (ZQP_INTERPOLATION_...), ramping
 * (1 or 0), separation (percent or ZQP_SEPARATION_DESIGN), exact (1 when
 * the output and sound are those of zqp_set_exact), repeat (a count or
 * ZQP_REPEAT_FOREVER). Each gives INVALID_ARGUMENT for a null handle
 * (zqp_repeat: that error value too, never -1). Since 1.1. */
ZQP_API long zqp_output_rate(const zqp_player *player);
ZQP_API int zqp_output_channels(const zqp_player *player);
ZQP_API int zqp_interpolation(const zqp_player *player);
ZQP_API int zqp_ramping(const zqp_player *player);
ZQP_API int zqp_separation(const zqp_player *player);
ZQP_API int zqp_exact(const zqp_player *player);
ZQP_API long zqp_repeat(const zqp_player *player);

/* ---- Rendering ---- */

/* Renders up to `frames` frames of interleaved signed 16-bit samples (left,
 * right in stereo) into `buffer`, which holds frames × channels values.
 * Returns the frames written: `frames`, fewer only at the end of the song,
 * 0 after it or with no song; or a negative error (INVALID_ARGUMENT for a
 * null handle, a null buffer with frames above 0, or frames below 0).
 * Blocks of any sizes give exactly the samples of one long render.
 * [real-time] */
ZQP_API long zqp_render_s16(zqp_player *player, short *buffer, long frames);
/* As zqp_render_s16, with 32-bit float samples: the same frames taken
 * before the 16-bit rounding and clipping, so 1.0 is a full-scale 16-bit
 * value (a sample × 32,768 is the 16-bit one before truncation toward zero)
 * and a mix loud enough to clip in 16 bits goes beyond ±1.0 here: the
 * caller limits or scales it. Calls of both kinds may be mixed freely and
 * hand out one sequence of frames. Floats are mixed from the first float
 * call on: that call mixes the rest of the tick under way again, or, after
 * the first pass, with a queued order or a tempo or pitch factor other
 * than 1, gives that rest (at most one tick) as the 16-bit values / 32,768. */
ZQP_API long zqp_render_float(zqp_player *player, float *buffer, long frames);

/* ---- Time and position ---- */

/* Seconds from the start of the selected sub-song to where it first comes
 * back to an order it already played (one pass), at tempo factor 1; -1 when
 * that takes over ZQP_MAX_PASS_SECONDS or no song is loaded. [real-time] */
ZQP_API double zqp_duration(const zqp_player *player);
/* Seconds rendered since the start of the selected sub-song (frames handed
 * out / rate); 0 with no song. [real-time] */
ZQP_API double zqp_time(const zqp_player *player);
/* Where the song is, exact to the frame: order position, pattern, row
 * (from 0), ticks per row (speed), tempo (BPM). These and zqp_channel_state
 * describe the "current frame": the last frame handed out by a render call;
 * after a load, a seek or zqp_set_output (before anything is rendered), the
 * next frame to be rendered, i.e. the seek's target. The song is played in
 * ticks (speed ticks make a row); each tick sets the state for its frames,
 * from its first frame up to the next tick's first, and these report the
 * tick whose frames include the current frame. So the first frame of a row
 * reports that row, and the frame before it the row before. The song's first
 * row starts one frame before a row's worth of ticks has passed (at speed 6
 * and tempo 125, 6 × 882 - 1 frames in at 44,100 Hz); until then the row is
 * 0 and nothing sounds. Each gives -1 for a null handle or no song.
 * [real-time] */
ZQP_API int zqp_order(const zqp_player *player);
ZQP_API int zqp_pattern(const zqp_player *player);
ZQP_API int zqp_row(const zqp_player *player);
ZQP_API int zqp_speed(const zqp_player *player);
ZQP_API int zqp_tempo(const zqp_player *player);
/* Seeks to `seconds` from the start, exact to the frame: what is rendered
 * next equals an uninterrupted render from frame round(seconds × rate) on.
 * Beyond the end of the song the next render returns 0. Times count from
 * the start of the selected sub-song. A seek, forward or backward, restores
 * the song map's checkpoint before the target and runs the song's ticks from
 * there without mixing (the frames under a resonant filter are mixed and
 * thrown away, so that the filter holds what playing through would give),
 * then mixes the last 3 ms before the target with ramps on (none without),
 * so that the ramps do too: well under a millisecond of work, no allocation. With a tempo factor other than 1 the target is
 * taken in the song's own time (at factor 1). Errors: INVALID_ARGUMENT (null
 * handle, negative or not a number), NO_SONG. */
ZQP_API int zqp_seek(zqp_player *player, double seconds);
/* Seeks to the first time the selected sub-song plays `row` (from 0) of
 * order position `order`, within its first pass (found in the song map's
 * row times; exact as zqp_seek is). Errors:
 * INVALID_ARGUMENT (null handle, order or row never reached in one pass),
 * NO_SONG. */
ZQP_API int zqp_seek_order(zqp_player *player, int order, int row);

/* ---- Metadata (of the loaded song; empty texts and 0 with no song) ---- */

/* "mod", "s3m", "xm", "it" or "vatm"; "" with no song. */
ZQP_API const char *zqp_format(const zqp_player *player);
/* Texts from the file are bytes as stored (usually Latin-1) and may hold
 * zero bytes: each text getter returns a zero-terminated string and, when
 * `length` is not NULL, stores its length in bytes there. Texts stay valid
 * until the next load or destroy. */
/* Title and song message, without surrounding blanks; the message's lines
 * end in "\n" (IT files store carriage returns). */
ZQP_API const char *zqp_title(const zqp_player *player, size_t *length);
ZQP_API const char *zqp_message(const zqp_player *player, size_t *length);
/* Pattern channels (for an IT song the channels its cells use), order
 * positions (up to the end marker), patterns present. */
ZQP_API int zqp_channel_count(const zqp_player *player);
ZQP_API int zqp_order_count(const zqp_player *player);
ZQP_API int zqp_pattern_count(const zqp_player *player);
/* Pattern at an order position (254 "skip" and 255 "end" markers as they
 * are); -1 outside 0 .. zqp_order_count() - 1. */
ZQP_API int zqp_order_pattern(const zqp_player *player, int order);
/* Rows of pattern 0..255; 0 when the pattern is not in the song. */
ZQP_API int zqp_pattern_rows(const zqp_player *player, int pattern);
/* The song's start values: ticks per row and tempo as the file states them
 * (a MOD states none: 6 and 125; the first row may set others), global
 * volume (0..64, IT 0..128), mixing volume; 1 if slides are linear (else
 * Amiga periods). */
ZQP_API int zqp_initial_speed(const zqp_player *player);
ZQP_API int zqp_initial_tempo(const zqp_player *player);
ZQP_API int zqp_initial_global_volume(const zqp_player *player);
ZQP_API int zqp_mixing_volume(const zqp_player *player);
ZQP_API int zqp_linear_slides(const zqp_player *player);

/* Sample slots are numbered 0 .. zqp_sample_slots() - 1 (the player's
 * table; formats that count from 1 leave slot 0 empty); a slot holds a
 * sample when its length is above 0. */
ZQP_API int zqp_sample_slots(const zqp_player *player);
/* Samples with data. */
ZQP_API int zqp_sample_count(const zqp_player *player);
/* Name of a sample slot without the padding at its end ("" if none; NULL
 * for a slot out of range). */
ZQP_API const char *zqp_sample_name(const zqp_player *player, int sample, size_t *length);
/* Length, loop start and end in frames, loop kind (ZQP_LOOP_...), bits per
 * frame as stored (8 or 16) and whether it was stored compressed (0/1);
 * any pointer may be NULL. Errors: INVALID_ARGUMENT (null handle, slot out
 * of range). */
ZQP_API int zqp_sample_info(const zqp_player *player, int sample, long *length, long *loop_start, long *loop_end,
                            int *loop_kind, int *bits, int *compressed);
/* Instrument slots 0 .. zqp_instrument_slots() - 1, as the samples. */
ZQP_API int zqp_instrument_slots(const zqp_player *player);
/* Instruments present (formats without instruments get one per sample). */
ZQP_API int zqp_instrument_count(const zqp_player *player);
/* 1 if the slot holds an instrument, else 0. */
ZQP_API int zqp_instrument_present(const zqp_player *player, int instrument);
/* Name of an instrument slot, as zqp_sample_name. */
ZQP_API const char *zqp_instrument_name(const zqp_player *player, int instrument, size_t *length);

/* ---- Live state and channel control ---- */

/* What one pattern channel plays at the current frame (see zqp_order), as
 * the tick producing that frame set it: whether it sounds (1/0), its note
 * (1..120, 1 = the lowest C; 0 none), its instrument slot (0 none) and its
 * volume 0..1 (the loudness the mixer applies, before separation). A note
 * that starts on a row sounds from the row's first frame; a sample that runs
 * out inside a tick counts as sounding until the next tick. Any pointer may
 * be NULL. [real-time] Errors: INVALID_ARGUMENT (null
 * handle, channel outside 0 .. zqp_channel_count() - 1), NO_SONG. */
ZQP_API int zqp_channel_state(const zqp_player *player, int channel, int *sounding, int *note, int *instrument,
                              float *volume);
/* Mutes (1) or unmutes (0) a pattern channel, with the background notes it
 * started; the song's timing goes on unchanged. Takes effect at the next
 * tick: the library mixes no further ahead than the next tick. Mutes stay
 * through loads. [real-time] Errors: INVALID_ARGUMENT (null handle, channel
 * outside 0..255). */
ZQP_API int zqp_mute(zqp_player *player, int channel, int muted);
/* 1 if the channel is muted, 0 if not, or an error as zqp_mute. [real-time] */
ZQP_API int zqp_muted(const zqp_player *player, int channel);

/* ---- Sub-songs (since 1.1) ---- */

/* A module may hold several songs: the one from the first order, and each
 * stretch of orders that it never reaches and that starts a song of its own
 * (games start them at other orders). The song map lists them at load;
 * sub-song 0 is the song from the first order, and a load selects it.
 * All [real-time]. */

/* Number of sub-songs (at least 1 with a song); NO_SONG, INVALID_ARGUMENT. */
ZQP_API int zqp_subsong_count(const zqp_player *player);
/* The selected sub-song; NO_SONG, INVALID_ARGUMENT. */
ZQP_API int zqp_subsong(const zqp_player *player);
/* A sub-song's first order position, duration in seconds (as zqp_duration:
 * -1 when it does not come back within ZQP_MAX_PASS_SECONDS), and the speed
 * and tempo in force at its first row. Any pointer may be NULL. Errors:
 * INVALID_ARGUMENT (null handle, no such sub-song), NO_SONG. */
ZQP_API int zqp_subsong_info(const zqp_player *player, int subsong, int *first_order, double *duration, int *speed,
                             int *tempo);
/* Selects a sub-song and goes to its start (time 0): zqp_duration,
 * zqp_time, zqp_seek and the repeat count then refer to it. Errors as
 * zqp_subsong_info. */
ZQP_API int zqp_select_subsong(zqp_player *player, int subsong);

/* ---- Game controls (since 1.1; kept across loads; all [real-time]) ---- */

/* Limits of the tempo and pitch factors and of the gain. */
#define ZQP_MIN_FACTOR 0.25
#define ZQP_MAX_FACTOR 4.0
#define ZQP_MAX_GAIN_DB 12.0

/* Master gain in decibels, -INFINITY (silence) .. ZQP_MAX_GAIN_DB, applied to
 * the mix before the output is clipped, from the next frame mixed (at most
 * one tick after the call). 0 leaves the sound as it is. Errors:
 * INVALID_ARGUMENT (null handle, not a number, above the limit). */
ZQP_API int zqp_set_gain(zqp_player *player, double decibels);
ZQP_API double zqp_gain(const zqp_player *player);
/* Tempo factor ZQP_MIN_FACTOR .. ZQP_MAX_FACTOR: 2 plays twice as fast
 * (ticks half as long), without changing the pitch; from the next tick.
 * Durations, seeks and row times stay in the song's own time (factor 1).
 * Errors: INVALID_ARGUMENT (null handle, out of range). */
ZQP_API int zqp_set_tempo_factor(zqp_player *player, double factor);
ZQP_API double zqp_tempo_factor(const zqp_player *player);
/* Pitch factor ZQP_MIN_FACTOR .. ZQP_MAX_FACTOR: 2 plays every voice an
 * octave higher, without changing the tempo; from the next tick. Errors as
 * zqp_set_tempo_factor. */
ZQP_API int zqp_set_pitch_factor(zqp_player *player, double factor);
ZQP_API double zqp_pitch_factor(const zqp_player *player);
/* Queues a jump: when the pattern playing now ends (its last row, or a jump
 * or break out of it), the song goes on at row 0 of order position `order`
 * instead, so that music follows a game without a cut. -1 cancels. A jump
 * back to an order already played counts as a pass for the repeat setting.
 * Seeks and sub-song changes cancel it. Errors: INVALID_ARGUMENT (null
 * handle, order outside -1 .. zqp_order_count() - 1), NO_SONG. */
ZQP_API int zqp_queue_order(zqp_player *player, int order);
/* The queued order, -1 for none; errors as zqp_queue_order. */
ZQP_API int zqp_queued_order(const zqp_player *player);

/* ---- Pattern data (since 1.1) ---- */

/* The special notes of a cell (zqp_pattern_cell). */
#define ZQP_NOTE_OFF 252
#define ZQP_NOTE_CUT 254
/* Bytes zqp_format_cell needs for any cell, its terminating zero included. */
#define ZQP_CELL_TEXT_SIZE 16

/* One cell of a pattern as the song holds it: the note (1..120, 1 = the
 * lowest C; 0 none; ZQP_NOTE_OFF, ZQP_NOTE_CUT, another value above 120 for
 * a tracker's other special notes), the instrument (MOD and S3M: sample)
 * number (0 none), the volume-column byte (0 empty; S3M the volume + 16, XM
 * the file's byte, IT the file's value + 16; MOD and VATM as stored), the
 * effect in the library's own numbering (0 none, 1..26 the S3M and IT
 * letters A..Z, 27..32 MOD and XM commands without a letter: set volume,
 * extended, key off, envelope position, retrigger with volume, extra-fine
 * portamento) and its parameter (0..255). Patterns are numbered as
 * zqp_order_pattern gives them, rows from 0 to zqp_pattern_rows() - 1,
 * channels from 0 to zqp_channel_count() - 1. Any pointer may be NULL.
 * [real-time] Errors: INVALID_ARGUMENT (null handle, a pattern
 * the song lacks, a row or channel out of range), NO_SONG. */
ZQP_API int zqp_pattern_cell(const zqp_player *player, int pattern, int row, int channel, int *note, int *instrument,
                             int *volume, int *effect, int *parameter);
/* Writes the cell as the tracker of the song's rules shows it (a VATM song
 * as the tracker whose rules it plays by): MOD "C-2 01 C40" (ProTracker,
 * hexadecimal samples, empty fields "--- 00 000"), S3M "C-4 01 40 A06",
 * XM "C-4 01 40 F06" (hexadecimal instruments; volume commands as "-4",
 * "+4", "D4", "U4", "S4", "V4", "P4", "L4", "R4", "M4"), IT "C-5 01 v64 A06"
 * (volume column a/b/c/d/e/f/g/h/p/v with two decimal digits). Empty
 * fields are dots, note off "===", note cut "^^^", other special notes
 * "~~~"; a command the tracker has no character for shows '?'. Every cell
 * of a song has the same length. Writes at most size - 1 characters and a
 * zero (nothing when size is 0) and returns the cell's full length, as
 * snprintf does. [real-time] Errors: those of zqp_pattern_cell,
 * INVALID_ARGUMENT for a null buffer with size above 0. */
ZQP_API int zqp_format_cell(const zqp_player *player, int pattern, int row, int channel, char *buffer, size_t size);

#ifdef __cplusplus
}
#endif

#endif /* ZQPLAYER_H */
