/* Orovox from C (C99) and from any language that binds a C ABI.
 *
 *   orovox_profile* profile;
 *   orovox_analyzer* analyzer;
 *   orovox_profile_default(&profile);
 *   orovox_analyzer_new(profile, 48000, NULL, &analyzer);
 *   orovox_profile_free(profile);             (the analyzer keeps its own copy)
 *   ...audio callback:  orovox_analyzer_push(analyzer, samples, count);
 *   ...once per video frame:
 *   float weights[5];                         (orovox_profile_info_get says how many)
 *   orovox_frame f = {weights, 5, NULL, 0};
 *   if (orovox_analyzer_analyze(analyzer, &f) != OROVOX_OK)
 *     fprintf(stderr, "%s\n", orovox_last_error());
 *
 * and for an avatar's mouth, made from the same profile before it is freed:
 *
 *   orovox_mouth* mouth;
 *   orovox_smoother* smoother;
 *   orovox_mouth_new("vrm", profile, NULL, &mouth);
 *   orovox_smoother_new(5, 40.0, 100.0, &smoother);  (orovox_mouth_target_count)
 *   ...once per video frame, after the analysis:
 *   float shapes[5];
 *   orovox_mouth_values(mouth, f.weights, f.phoneme_count, f.volume, shapes, 5, NULL);
 *   orovox_smoother_step(smoother, shapes, 5, 1.0 / 60, shapes, 5);
 *
 * Every function returns an orovox_status. When it is not OROVOX_OK,
 * orovox_last_error() holds a message naming the cause and the fix, and the
 * call changed nothing: no output was written, no object was altered. The
 * message belongs to the calling thread and lasts until that thread's next
 * call. Objects are opaque handles; one analyzer, calibrator or smoother
 * must not be used by two threads at once, different ones may. Profiles and
 * mouths are read-only once made and may be shared between threads.
 *
 * Buffers belong to the caller and come with their length. A function that
 * writes text or numbers fails with OROVOX_ERROR_BUFFER_TOO_SMALL when the
 * buffer is short, and reports the length it needs.
 */
#ifndef OROVOX_OROVOX_C_H
#define OROVOX_OROVOX_C_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(OROVOX_C_BUILDING)
#define OROVOX_C_API __attribute__((visibility("default")))
#else
#define OROVOX_C_API
#endif

/* The version of this header; orovox_version() is the linked library's. */
#define OROVOX_VERSION_MAJOR 0
#define OROVOX_VERSION_MINOR 1
#define OROVOX_VERSION_PATCH 0
#define OROVOX_VERSION_NUMBER (OROVOX_VERSION_MAJOR * 10000 + OROVOX_VERSION_MINOR * 100 + OROVOX_VERSION_PATCH)
#define OROVOX_VERSION_STRING "0.1.0"

/* Phoneme names are 1 to 32 bytes of UTF-8; a buffer this long holds any
 * name with its terminating zero. */
#define OROVOX_MAX_NAME_BYTES 33

/* Statuses and methods are fixed-size integers, not C enums, so that their
 * size is the same in every language and a value from a newer library is
 * still a value the caller can hold. */
typedef int32_t orovox_status;
enum {
  OROVOX_OK = 0,
  /* A null pointer, a zero or impossible length, an index or option out of
   * range: a mistake in the calling program. */
  OROVOX_ERROR_ARGUMENT = 1,
  /* The caller's buffer is shorter than the result; the call reported the
   * length it needs and wrote nothing. */
  OROVOX_ERROR_BUFFER_TOO_SMALL = 2,
  /* Orovox refused the data: a malformed or unreadable profile, mapping or
   * file, a recording slower than the analysis rate, a non-finite sample, a
   * recording with no voiced frame, a setting out of its range (a frame
   * length, an openness, a smoothing time), a file that cannot be written. */
  OROVOX_ERROR_INVALID = 3,
  /* Memory for the request could not be had. */
  OROVOX_ERROR_NO_MEMORY = 4,
  /* The system failed: liborovox.so.0 could not be loaded (install Orovox or
   * set OROVOX_LIBRARY), a thread could not start, or an unexpected fault. */
  OROVOX_ERROR_SYSTEM = 5
};

/* OROVOX_VERSION_NUMBER of the library, and its version as text. */
OROVOX_C_API uint32_t orovox_version(void);
OROVOX_C_API const char* orovox_version_string(void);

/* The calling thread's message for its latest call: "" after a success.
 * Never NULL; valid until this thread's next call. */
OROVOX_C_API const char* orovox_last_error(void);
/* "OROVOX_OK", "OROVOX_ERROR_ARGUMENT", ...; "unknown status" otherwise. */
OROVOX_C_API const char* orovox_status_name(orovox_status status);

/* How a profile's prototypes are compared. */
typedef int32_t orovox_method;
enum { OROVOX_METHOD_MANHATTAN = 0, OROVOX_METHOD_EUCLIDEAN = 1, OROVOX_METHOD_COSINE = 2 };

/* --- Profiles ------------------------------------------------------------ */
typedef struct orovox_profile orovox_profile;

typedef struct orovox_profile_info {
  size_t phoneme_count;  /* P: weights per frame */
  size_t mfcc_count;     /* m: coefficients per frame */
  int32_t analysis_rate; /* Hz; recordings must be at least this fast */
  orovox_method method;
} orovox_profile_info;

/* Five vowels (A, I, U, E, O) learnt from many voices. */
OROVOX_C_API orovox_status orovox_profile_default(orovox_profile** out);
/* A profile file (JSON, version 1 or 2), checked field by field. */
OROVOX_C_API orovox_status orovox_profile_load(const char* path, orovox_profile** out);
/* The same from `length` bytes of JSON text. */
OROVOX_C_API orovox_status orovox_profile_from_json(const char* json, size_t length, orovox_profile** out);
/* Writes to a temporary beside `path` and renames it, so a failure never
 * leaves a partial file. */
OROVOX_C_API orovox_status orovox_profile_save(const orovox_profile* profile, const char* path);
/* The JSON text and a terminating zero into `buffer` (`capacity` bytes);
 * *length receives the text's length without the zero, also when the buffer
 * is too small (it then needs *length + 1 bytes). `buffer` may be NULL when
 * `capacity` is 0, to ask for the length. */
OROVOX_C_API orovox_status orovox_profile_to_json(const orovox_profile* profile, char* buffer, size_t capacity,
                                                  size_t* length);
OROVOX_C_API orovox_status orovox_profile_info_get(const orovox_profile* profile, orovox_profile_info* info);
/* Phoneme `index`'s name, zero-terminated, as orovox_profile_to_json writes
 * text; OROVOX_MAX_NAME_BYTES always suffices. */
OROVOX_C_API orovox_status orovox_profile_name(const orovox_profile* profile, size_t index, char* buffer,
                                               size_t capacity, size_t* length);
/* NULL is allowed and does nothing. */
OROVOX_C_API void orovox_profile_free(orovox_profile* profile);

/* --- Real-time analysis -------------------------------------------------- */
typedef struct orovox_analyzer orovox_analyzer;

typedef struct orovox_analyzer_options {
  /* Samples per analysis frame after down-sampling: a power of two from 64
   * to 16384; 0 takes the profile's, or the one nearest 64 ms. */
  int32_t frame_length;
  /* Blocks quieter than this (RMS) have no main phoneme. */
  float silence_volume;
  /* Non-zero: learn the speaker's voice as it is heard. */
  int adapt;
} orovox_analyzer_options;

/* What orovox_analyzer_new uses when given NULL: 0, 0.01, 1. */
OROVOX_C_API orovox_analyzer_options orovox_analyzer_options_default(void);

/* One analysed block. The caller sets the four array fields; analysis
 * fills the rest. `weights` needs the profile's phoneme count, `mfcc` its
 * MFCC count; `mfcc` may be NULL with mfcc_capacity 0 when not wanted. */
typedef struct orovox_frame {
  float* weights;          /* in: the caller's array; out: P shares in [0, 1] */
  size_t weights_capacity; /* in: floats in `weights` */
  float* mfcc;             /* in: the caller's array or NULL; out: m coefficients */
  size_t mfcc_capacity;    /* in: floats in `mfcc` */
  size_t phoneme_count;    /* out: weights written (needed, when too small) */
  size_t mfcc_count;       /* out: coefficients written (needed, when too small) */
  float volume;            /* out: RMS of the block */
  int32_t main_phoneme;    /* out: the best phoneme's index, or -1 (rest) */
} orovox_frame;

/* An analyzer for audio at `input_rate` Hz scored against a copy of
 * `profile` (which may be freed afterwards); `options` may be NULL. */
OROVOX_C_API orovox_status orovox_analyzer_new(const orovox_profile* profile, int32_t input_rate,
                                               const orovox_analyzer_options* options, orovox_analyzer** out);
/* Appends `count` mono samples (all finite); the oldest drop out. */
OROVOX_C_API orovox_status orovox_analyzer_push(orovox_analyzer* analyzer, const float* samples, size_t count);
/* Analyses the last block for the speaker learnt so far, then learns from it. */
OROVOX_C_API orovox_status orovox_analyzer_analyze(orovox_analyzer* analyzer, orovox_frame* frame);
/* Silences the ring and forgets the speaker. */
OROVOX_C_API orovox_status orovox_analyzer_reset(orovox_analyzer* analyzer);
/* Input samples per analysed block (3072 at 48 kHz with the built-in profile). */
OROVOX_C_API orovox_status orovox_analyzer_block_length(const orovox_analyzer* analyzer, size_t* length);
/* The speaker learnt so far as JSON text (as orovox_profile_to_json writes
 * text), and back, to keep a character's voice between sessions. */
OROVOX_C_API orovox_status orovox_analyzer_speaker_json(const orovox_analyzer* analyzer, char* buffer,
                                                        size_t capacity, size_t* length);
OROVOX_C_API orovox_status orovox_analyzer_set_speaker_json(orovox_analyzer* analyzer, const char* json,
                                                            size_t length);
OROVOX_C_API void orovox_analyzer_free(orovox_analyzer* analyzer);

/* --- Calibration --------------------------------------------------------- */
typedef struct orovox_calibrator orovox_calibrator;

typedef struct orovox_calibrator_options {
  int32_t analysis_rate;  /* Hz, 2000 to 384000 */
  int32_t mel_channels;   /* more than mfcc_count */
  int32_t mfcc_count;
  orovox_method method;
  int32_t frame_length;   /* as orovox_analyzer_options.frame_length */
  float silence_volume;   /* quieter frames are not learnt */
  double hop_seconds;     /* spacing of the frames taken from a recording */
  int32_t prototypes;     /* prototype rows per phoneme, 1 to 64 */
  int model;              /* non-zero: also fit a Gaussian model and a speaker prior */
} orovox_calibrator_options;

OROVOX_C_API orovox_calibrator_options orovox_calibrator_options_default(void);

/* A stretch of running speech and its label ("_" a pause, "-" not learnt). */
typedef struct orovox_segment {
  double start, end; /* seconds */
  const char* label;
} orovox_segment;

OROVOX_C_API orovox_status orovox_calibrator_new(const orovox_calibrator_options* options, orovox_calibrator** out);
/* A recording of one phoneme held (mono, `rate` Hz): its voiced frames are learnt. */
OROVOX_C_API orovox_status orovox_calibrator_add(orovox_calibrator* calibrator, const char* phoneme,
                                                 const float* samples, size_t count, int32_t rate);
/* Running speech: voiced frames in the middle half of a labelled segment. */
OROVOX_C_API orovox_status orovox_calibrator_add_labelled(orovox_calibrator* calibrator, const float* samples,
                                                          size_t count, int32_t rate,
                                                          const orovox_segment* segments, size_t segment_count);
/* Frames learnt so far for `phoneme` (0 for one never added). */
OROVOX_C_API orovox_status orovox_calibrator_frame_count(const orovox_calibrator* calibrator, const char* phoneme,
                                                         size_t* count);
OROVOX_C_API orovox_status orovox_calibrator_build(const orovox_calibrator* calibrator, orovox_profile** out);
OROVOX_C_API void orovox_calibrator_free(orovox_calibrator* calibrator);

/* --- Mouth shapes -------------------------------------------------------- */
/* A profile's phoneme weights and a block's volume turned into the values
 * (0 to 1) of a fixed set of target shapes: avatar blend shapes, visemes,
 * the letters of 2D mouth charts. */
typedef struct orovox_mouth orovox_mouth;

/* How far the mouth opens for a block's volume (RMS), from 0 to 1: in
 * proportion to the voice above the floor, amplified by the gain, bending
 * smoothly into fully open over the knee instead of clipping. */
typedef struct orovox_mouth_options {
  /* RMS, 0 to 1: at or below it the mouth is at rest. Give it the
   * analyzer's silence_volume, so that rest means the same to both. */
  float floor;
  /* -60 to 60 dB; at 20, speech at about 0.1 RMS opens the mouth fully. */
  float gain_db;
  /* 0 (a hard corner) to 1, in units of openness. */
  float knee;
} orovox_mouth_options;

/* What the mouth constructors use when given NULL: 0.01, 20, 0.5. */
OROVOX_C_API orovox_mouth_options orovox_mouth_options_default(void);

/* The built-in mappings (vrm, vrm1, visemes15, arkit, letters): how many,
 * and the name at `index`, as orovox_profile_name writes text. */
OROVOX_C_API orovox_status orovox_mouth_builtin_count(size_t* count);
OROVOX_C_API orovox_status orovox_mouth_builtin_name(size_t index, char* buffer, size_t capacity, size_t* length);

/* A mouth for `profile`'s phonemes from the built-in mapping named
 * `mapping`; `options` may be NULL. The mouth keeps what it needs, so the
 * profile may be freed afterwards. A name that is not built in is
 * OROVOX_ERROR_ARGUMENT; a setting out of range is OROVOX_ERROR_INVALID. */
OROVOX_C_API orovox_status orovox_mouth_new(const char* mapping, const orovox_profile* profile,
                                            const orovox_mouth_options* options, orovox_mouth** out);
/* The same from a JSON mapping file, or from `length` bytes of its text:
 *
 *   {"name": "mine", "targets": [
 *     {"name": "open", "weights": {"A": 1, "O": 0.5}, "openness": 1, "rest": 0}, ...]}
 *
 * Each target follows the phonemes by its weights (-1 to 1), scaled by the
 * openness as far as its "openness" says (0 to 1, default 1), and takes a
 * "rest" share (0 to 1, default 0) of the closed mouth. Any other key is
 * refused, so that a misspelt one is not silently ignored. A malformed
 * mapping, one that names a phoneme the profile lacks, or a target named
 * "rest" (the label of silent frames) is OROVOX_ERROR_INVALID, and the
 * message names the field. */
OROVOX_C_API orovox_status orovox_mouth_load(const char* path, const orovox_profile* profile,
                                             const orovox_mouth_options* options, orovox_mouth** out);
OROVOX_C_API orovox_status orovox_mouth_from_json(const char* json, size_t length, const orovox_profile* profile,
                                                  const orovox_mouth_options* options, orovox_mouth** out);
/* T, the number of target shapes, and target `index`'s name, as
 * orovox_profile_name writes text; OROVOX_MAX_NAME_BYTES always suffices. */
OROVOX_C_API orovox_status orovox_mouth_target_count(const orovox_mouth* mouth, size_t* count);
OROVOX_C_API orovox_status orovox_mouth_target_name(const orovox_mouth* mouth, size_t index, char* buffer,
                                                    size_t capacity, size_t* length);
/* The T values of a frame, in target order, into `values` (`capacity`
 * floats) from its `weights` (`weight_count`, the profile's phoneme count:
 * pass orovox_frame's weights, phoneme_count and volume). A block at or
 * below the floor shows the mouth at rest whatever its weights. *count
 * (when not NULL) receives T, also when the buffer is too small. Allocates
 * nothing, for an audio or render thread. */
OROVOX_C_API orovox_status orovox_mouth_values(const orovox_mouth* mouth, const float* weights, size_t weight_count,
                                               float volume, float* values, size_t capacity, size_t* count);
/* The values of a rest frame: where a smoother starts (orovox_smoother_reset)
 * so that the first frames show the closed mouth rather than nothing. */
OROVOX_C_API orovox_status orovox_mouth_rest_values(const orovox_mouth* mouth, float* values, size_t capacity,
                                                    size_t* count);
/* The label of a frame whose main phoneme is `phoneme` (orovox_frame's
 * main_phoneme; -1 is rest), as orovox_profile_name writes text: the target
 * the phoneme weighs most on; for rest, the target with the largest rest
 * share, or "rest" when none has one. */
OROVOX_C_API orovox_status orovox_mouth_label(const orovox_mouth* mouth, int32_t phoneme, char* buffer,
                                              size_t capacity, size_t* length);
OROVOX_C_API void orovox_mouth_free(orovox_mouth* mouth);

/* --- Smoothing ----------------------------------------------------------- */
/* Exponential smoothing of several values over time, with one time
 * constant for rising values (attack) and another for falling ones
 * (release). Each step covers the time that passed, so the curve in time is
 * the same at any frame rate: a value held at x for t seconds moves a share
 * 1 - exp(-t / tau) of the way to it. */
typedef struct orovox_smoother orovox_smoother;

/* `count` values (at least 1), starting at 0. Times in milliseconds, 0 (no
 * smoothing) to 10000; others are OROVOX_ERROR_INVALID. */
OROVOX_C_API orovox_status orovox_smoother_new(size_t count, double attack_ms, double release_ms,
                                               orovox_smoother** out);
/* Moves every value towards `target` (`count` floats, the smoother's count;
 * one that is not finite counts as 0) over `seconds` (above 0, finite), then
 * writes them to `values` (`capacity` floats, at least the count), which may
 * be `target` itself. Allocates nothing, for an audio or render thread. */
OROVOX_C_API orovox_status orovox_smoother_step(orovox_smoother* smoother, const float* target, size_t count,
                                                double seconds, float* values, size_t capacity);
/* Puts every value at 0 (`values` NULL, `count` 0), or at `values` (the
 * smoother's count, all finite): orovox_mouth_rest_values, or the values a
 * character last showed. */
OROVOX_C_API orovox_status orovox_smoother_reset(orovox_smoother* smoother, const float* values, size_t count);
/* NULL is allowed and does nothing. */
OROVOX_C_API void orovox_smoother_free(orovox_smoother* smoother);

#ifdef __cplusplus
}
#endif

#endif
