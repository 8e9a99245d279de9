/* The C API as a C program sees it: the real-time path on recorded vowels,
 * calibration and profile files, mouth shapes and their smoothing, and every
 * status with its message.
 *
 *   c_api_test                  everything
 *   c_api_test --no-library     (run by the test itself) with no library to load
 */
#define _POSIX_C_SOURCE 200809L
#include <math.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "orovox/orovox_c.h"

/* Count of failed checks, across all tests; main returns 1 when it is non-zero, and no check stops
   the run, so one run reports every failure. */
static int failures = 0;

/* Records a failure with the file, line and text of the condition, then goes on; the do-while(0)
   makes the macro one statement, so it is safe after an unbraced if. */
#define CHECK(cond)                                                  \
  do {                                                               \
    if (!(cond)) {                                                   \
      fprintf(stderr, "%s:%d: CHECK(%s) failed\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                    \
    }                                                                \
  } while (0)

/* The status, and that the message names the cause (`needle`); a success
 * must leave the message empty. */
static void expect(orovox_status got, orovox_status want, const char* needle, int line) {
  /* The message is fetched before anything else runs, so it is the one left by the call whose
     status is being judged. */
  const char* message = orovox_last_error();
  /* A wrong status is reported with the message the library gave, which usually tells why. */
  if (got != want) {
    fprintf(stderr, "line %d: got %s, expected %s (%s)\n", line, orovox_status_name(got), orovox_status_name(want),
            message);
    ++failures;
  } else if (want == OROVOX_OK ? message[0] != '\0' : strstr(message, needle) == NULL) {
    fprintf(stderr, "line %d: %s: the message '%s' lacks '%s'\n", line, orovox_status_name(got), message, needle);
    ++failures;
  }
}
/* Passing __LINE__ here makes a report point at the test's own call, not at expect. */
#define EXPECT(call, status, needle) expect((call), (status), (needle), __LINE__)
#define OK(call) expect((call), OROVOX_OK, "", __LINE__)

/* 16-bit PCM mono WAV, as the fixtures are; the chunks are walked so that
 * any extra chunk before the data is skipped. */
static float* read_wav(const char* path, size_t* count, int32_t* rate) {
  /* The file is read strictly: a missing file, a short header, or anything but RIFF/WAVE ends the
     whole program, since every test needs its fixtures. */
  FILE* f = fopen(path, "rb");
  unsigned char head[12], chunk[8], fmt[16];
  float* samples = NULL;
  if (f == NULL || fread(head, 1, 12, f) != 12 || memcmp(head, "RIFF", 4) != 0 || memcmp(head + 8, "WAVE", 4) != 0) {
    fprintf(stderr, "%s: not a WAV file\n", path);
    exit(1);
  }
  while (fread(chunk, 1, 8, f) == 8) {
    /* Chunk sizes are little-endian. The top byte is cast to uint32_t first because a shift by 24
       on the promoted int could pass INT_MAX. */
    const uint32_t size = chunk[4] | chunk[5] << 8 | chunk[6] << 16 | (uint32_t)chunk[7] << 24;
    if (memcmp(chunk, "fmt ", 4) == 0) {
      /* A fmt chunk shorter than the 16 bytes read here falls through to the "not 16-bit PCM mono"
         exit. */
      if (size < 16 || fread(fmt, 1, 16, f) != 16) break;
      *rate = (int32_t)(fmt[4] | fmt[5] << 8 | fmt[6] << 16 | (uint32_t)fmt[7] << 24);
      /* Reads only the low byte of each field: format tag 1 (PCM), one channel, and 16 bits per
         sample; any other layout ends the loop and the program. */
      if (fmt[0] != 1 || fmt[2] != 1 || fmt[14] != 16) break;
      /* Skips any fmt bytes past the first 16, plus the pad byte RIFF adds after an odd-sized
         chunk. For example, size 18 skips 2 bytes and size 17 skips 1 + 1 = 2. */
      fseek(f, (long)(size - 16 + (size & 1)), SEEK_CUR);
    } else if (memcmp(chunk, "data", 4) == 0) {
      size_t i;
      *count = size / 2;
      samples = malloc(*count * sizeof(float));
      for (i = 0; i < *count; ++i) {
        unsigned char b[2];
        if (fread(b, 1, 2, f) != 2) break;
        /* Assembles a signed little-endian sample and scales it into [-1, 1). For example, 0x8000
           gives -1.0 and 0x7FFF gives about 0.99997. */
        samples[i] = (float)(int16_t)(b[0] | b[1] << 8) / 32768.0f;
      }
      /* Returns as soon as the data chunk is read, so chunks after it are never looked at; the
         caller frees the samples. */
      fclose(f);
      return samples;
    } else {
      /* Any other chunk, such as LIST, is skipped with its pad byte. */
      fseek(f, (long)(size + (size & 1)), SEEK_CUR);
    }
  }
  fprintf(stderr, "%s: not 16-bit PCM mono\n", path);
  exit(1);
}

/* The built-in profile's phoneme order. Index i is the phoneme each vowel fixture must be heard
   as, so test_realtime and test_calibration compare indices against this table. */
static const char* const kVowels[] = {"A", "I", "U", "E", "O"};

/* The real-time path over one held vowel, in 10 ms callbacks read at
 * 60 frames per second: the phoneme most often named, and every frame's
 * record checked on the way. */
static int dominant_phoneme(const orovox_profile* profile, const char* path) {
  orovox_profile_info info;
  orovox_analyzer* analyzer;
  /* votes is indexed by main_phoneme and sized like the weights buffer; best starts at phoneme 0. */
  size_t count, done, i, votes[16] = {0}, best = 0;
  int32_t rate;
  float weights[16], mfcc[64];
  float* samples = read_wav(path, &count, &rate);
  /* Lends buffers for 16 weights and 64 coefficients, more than the profiles here need; analyze
     writes the counts, volume and main phoneme back into the frame. */
  orovox_frame frame = {weights, 16, mfcc, 64, 0, 0, 0.0f, 0};
  OK(orovox_profile_info_get(profile, &info));
  OK(orovox_analyzer_new(profile, rate, NULL, &analyzer));
  /* rate / 100 samples are 10 ms; at 16000 Hz that is 160 per push. A last partial block is left
     out. */
  for (done = 0; done + (size_t)rate / 100 <= count; done += (size_t)rate / 100) {
    OK(orovox_analyzer_push(analyzer, samples + done, (size_t)rate / 100));
    /* Every block is still pushed, so the analyzer hears all the audio; analysis runs only when
       done is a multiple of five blocks. */
    if (done % ((size_t)rate / 100 * 5) != 0) continue; /* 20 frames a second are plenty */
    OK(orovox_analyzer_analyze(analyzer, &frame));
    /* The counts analyze reports must equal the profile's, whatever capacity was lent. */
    CHECK(frame.phoneme_count == info.phoneme_count && frame.mfcc_count == info.mfcc_count);
    /* A negative main phoneme marks a frame with no phoneme, such as silence, and such frames cast
       no vote. */
    if (frame.main_phoneme >= 0) {
      float sum = 0.0f;
      size_t top = 0;
      for (i = 0; i < frame.phoneme_count; ++i) {
        sum += weights[i];
        /* The strict > keeps the lowest index on ties, just as the vote count below does. */
        if (weights[i] > weights[top]) top = i;
      }
      /* The weights of a voiced frame form a distribution summing to 1. */
      CHECK(fabsf(sum - 1.0f) < 1e-3f);
      /* The main phoneme must be the heaviest weight, and a voiced frame lies at or above the 0.01
         volume that is the default silence level. */
      CHECK(frame.main_phoneme == (int32_t)top && frame.volume >= 0.01f);
      ++votes[frame.main_phoneme];
    }
    /* Coefficients must be finite on every analysed frame, silent ones included. */
    for (i = 0; i < frame.mfcc_count; ++i) CHECK(isfinite(mfcc[i]));
  }
  /* The phoneme with most votes wins; ties go to the lower index. */
  for (i = 1; i < info.phoneme_count; ++i)
    if (votes[i] > votes[best]) best = i;
  /* At least one voiced frame was heard, or the winner would be a vote of zero. */
  CHECK(votes[best] > 0);
  orovox_analyzer_free(analyzer);
  free(samples);
  return (int)best;
}

static char* profile_json(const orovox_profile* profile) {
  /* Sizes the text with the two-call pattern: a NULL buffer of size 0 gets BUFFER_TOO_SMALL and
     the length; the second call uses length + 1 to leave room for the terminator. The caller frees
     the result. */
  size_t length = 0;
  char* text;
  EXPECT(orovox_profile_to_json(profile, NULL, 0, &length), OROVOX_ERROR_BUFFER_TOO_SMALL, "call again");
  text = malloc(length + 1);
  OK(orovox_profile_to_json(profile, text, length + 1, &length));
  /* The reported length excludes the terminator, and the text must be a JSON object. */
  CHECK(strlen(text) == length && text[0] == '{');
  return text;
}

static void test_version(void) {
  /* The numeric and string versions must match the header's macros, and the header string must
     match OROVOX_PROJECT_VERSION. */
  CHECK(orovox_version() == OROVOX_VERSION_NUMBER);
  CHECK(strcmp(orovox_version_string(), OROVOX_VERSION_STRING) == 0);
  CHECK(strcmp(OROVOX_VERSION_STRING, OROVOX_PROJECT_VERSION) == 0);
}

/* The built-in profile names each vowel of two voices it never heard, so
 * the weights and indices reach C in the profile's order. */
static void test_realtime(const char* data) {
  orovox_profile* profile;
  orovox_profile_info info;
  char name[OROVOX_MAX_NAME_BYTES], path[4096];
  const char* const voices[] = {"john", "f4"};
  size_t i, v, length;
  OK(orovox_profile_default(&profile));
  OK(orovox_profile_info_get(profile, &info));
  /* The built-in profile has five phonemes and analyses at 16000 Hz, whatever the input rate. */
  CHECK(info.phoneme_count == 5 && info.analysis_rate == 16000);
  for (i = 0; i < 5; ++i) {
    OK(orovox_profile_name(profile, i, name, sizeof name, &length));
    /* Each name must come back in kVowels order, with a length that excludes the terminator. */
    CHECK(strcmp(name, kVowels[i]) == 0 && length == strlen(name));
  }
  for (v = 0; v < 2; ++v)
    for (i = 0; i < 5; ++i) {
      int got;
      /* Fixtures are named <data>/voices/<voice>_<vowel>.wav. */
      snprintf(path, sizeof path, "%s/voices/%s_%s.wav", data, voices[v], kVowels[i]);
      got = dominant_phoneme(profile, path);
      /* Names the vowel actually heard before the CHECK counts the failure. */
      if (got != (int)i) fprintf(stderr, "%s: heard as %s\n", path, kVowels[got]);
      CHECK(got == (int)i);
    }
  orovox_profile_free(profile);
}

/* Block lengths follow the rate, reset silences the ring, and a speaker
 * saved from one analyzer carries over to another. */
static void test_analyzer_state(const char* data) {
  /* Block length follows the input rate as 1024 samples at 16000 Hz. For example, 1024 × 44100 /
     16000 = 2822.4, which comes out as 2822, and 48000 gives exactly 3072. */
  static const struct { int32_t rate; size_t block; } blocks[] = {{16000, 1024}, {44100, 2822}, {48000, 3072}};
  orovox_profile* profile;
  orovox_analyzer *a, *b;
  orovox_analyzer_options options = orovox_analyzer_options_default();
  char path[4096], speaker[4096], copy[4096];
  float weights[5], *samples;
  /* This frame lends no MFCC buffer (NULL, 0), and analyze still succeeds. */
  orovox_frame frame = {weights, 5, NULL, 0, 0, 0, 0.0f, 0};
  size_t i, length, count;
  int32_t rate;
  OK(orovox_profile_default(&profile));
  /* The default options: frame_length 0, adapt on, and a silence volume of 0.01. */
  CHECK(options.frame_length == 0 && options.adapt == 1 && fabsf(options.silence_volume - 0.01f) < 1e-9f);
  for (i = 0; i < sizeof blocks / sizeof blocks[0]; ++i) {
    OK(orovox_analyzer_new(profile, blocks[i].rate, &options, &a));
    OK(orovox_analyzer_block_length(a, &length));
    CHECK(length == blocks[i].block);
    orovox_analyzer_free(a);
  }
  snprintf(path, sizeof path, "%s/vowel_A.wav", data);
  samples = read_wav(path, &count, &rate);
  OK(orovox_analyzer_new(profile, rate, NULL, &a));
  /* Each 1024-sample push is analysed, so only the last frame's values are checked afterwards. */
  for (i = 0; i + 1024 <= count; i += 1024) {
    OK(orovox_analyzer_push(a, samples + i, 1024));
    OK(orovox_analyzer_analyze(a, &frame));
  }
  CHECK(frame.volume > 0.01f && frame.main_phoneme == 0);
  /* The speaker learnt over the whole A recording is exported as JSON text. */
  OK(orovox_analyzer_speaker_json(a, speaker, sizeof speaker, &length));
  OK(orovox_analyzer_new(profile, rate, NULL, &b));
  /* The import takes the explicit length, and the re-export must give back the same text,
     including its "seconds" field. */
  OK(orovox_analyzer_set_speaker_json(b, speaker, length));
  OK(orovox_analyzer_speaker_json(b, copy, sizeof copy, &length));
  CHECK(strcmp(speaker, copy) == 0 && strstr(speaker, "\"seconds\"") != NULL);
  /* After reset, a frame reads volume 0 and no phoneme, so reset silences the ring. Analyzer b,
     which got the speaker, is not touched. */
  OK(orovox_analyzer_reset(a));
  OK(orovox_analyzer_analyze(a, &frame));
  CHECK(frame.volume == 0.0f && frame.main_phoneme == -1);
  orovox_analyzer_free(a);
  orovox_analyzer_free(b);
  orovox_profile_free(profile);
  free(samples);
}

/* A profile calibrated from the single-voice fixtures recognises them,
 * survives a save and a load unchanged, and so does the labelled path. */
static void test_calibration(const char* data, const char* tmp) {
  orovox_calibrator* calibrator;
  orovox_calibrator_options options = orovox_calibrator_options_default();
  orovox_profile *built, *loaded;
  char path[4096], saved[4096];
  char *built_json, *loaded_json;
  size_t i, frames, count;
  int32_t rate;
  float* samples;
  /* The first half second is labelled A and the rest "-"; only the A count is checked afterwards. */
  orovox_segment segments[2] = {{0.0, 0.5, "A"}, {0.5, 1.0, "-"}};
  /* The built profile carries these sizes, and dominant_phoneme later checks its frames against
     them through info.mfcc_count. */
  options.mfcc_count = 12;
  options.mel_channels = 24;
  OK(orovox_calibrator_new(&options, &calibrator));
  for (i = 0; i < 5; ++i) {
    snprintf(path, sizeof path, "%s/vowel_%s.wav", data, kVowels[i]);
    samples = read_wav(path, &count, &rate);
    /* Each vowel file is added under its own label, and the samples can be freed right after the
       call. */
    OK(orovox_calibrator_add(calibrator, kVowels[i], samples, count, rate));
    free(samples);
  }
  OK(orovox_calibrator_frame_count(calibrator, "A", &frames));
  CHECK(frames > 10);
  snprintf(path, sizeof path, "%s/vowel_A.wav", data);
  samples = read_wav(path, &count, &rate);
  /* The labelled span adds more A frames to those counted after the plain add; count is reused
     here for the frame count. */
  OK(orovox_calibrator_add_labelled(calibrator, samples, count, rate, segments, 2));
  OK(orovox_calibrator_frame_count(calibrator, "A", &count));
  CHECK(count > frames);
  free(samples);
  /* The built profile outlives the calibrator, which is freed straight away. */
  OK(orovox_calibrator_build(calibrator, &built));
  orovox_calibrator_free(calibrator);

  snprintf(saved, sizeof saved, "%s/c_api_profile.json", tmp);
  OK(orovox_profile_save(built, saved));
  OK(orovox_profile_load(saved, &loaded));
  built_json = profile_json(built);
  loaded_json = profile_json(loaded);
  /* Saving and loading must keep the JSON text unchanged. */
  CHECK(strcmp(built_json, loaded_json) == 0);
  orovox_profile_free(loaded);
  /* The loaded profile is freed and replaced by one parsed from the JSON text, so from_json is the
     path the recognition checks below use. */
  OK(orovox_profile_from_json(built_json, strlen(built_json), &loaded));
  for (i = 0; i < 5; ++i) {
    snprintf(path, sizeof path, "%s/vowel_%s.wav", data, kVowels[i]);
    CHECK(dominant_phoneme(loaded, path) == (int)i);
  }
  free(built_json);
  free(loaded_json);
  orovox_profile_free(built);
  orovox_profile_free(loaded);
  /* Removes the temporary profile file. */
  remove(saved);
}

/* Every status a caller can meet, each with the words that name its cause;
 * a refused call changes nothing. */
static void test_errors(const char* tmp) {
  orovox_profile* profile;
  /* The failing calls below must leave these out-pointers NULL; they are checked afterwards. */
  orovox_profile* none = NULL;
  orovox_analyzer* analyzer;
  orovox_analyzer* no_analyzer = NULL;
  orovox_calibrator* calibrator;
  orovox_calibrator_options bad_method = orovox_calibrator_options_default();
  orovox_segment unlabelled = {0.0, 1.0, NULL};
  /* small holds "xyz" as a sentinel, so any write by a refused call shows. */
  char before[4096], after[4096], small[4] = "xyz", path[4096];
  /* One second of zeros at 16000 Hz, used as input with no voice in it. */
  float weights[5], few[4], block[64], silence[16000] = {0};
  orovox_frame frame = {weights, 5, NULL, 0, 0, 0, 0.0f, 0};
  /* This frame offers room for four weights, one fewer than the profile's five phonemes. */
  orovox_frame short_frame = {few, 4, NULL, 0, 0, 0, 0.0f, 0};
  orovox_frame null_weights = {NULL, 5, NULL, 0, 0, 0, 0.0f, 0};
  size_t length = 0, i;
  const float nan_sample = NAN;

  OK(orovox_profile_default(&profile));
  OK(orovox_analyzer_new(profile, 16000, NULL, &analyzer));
  /* NULL options give the default calibrator. */
  OK(orovox_calibrator_new(NULL, &calibrator));
  for (i = 0; i < 64; ++i) block[i] = 0.3f * sinf((float)i);
  /* Gives the analyzer some audio, so the refused analyze calls below have something they could
     have used. */
  OK(orovox_analyzer_push(analyzer, block, 64));

  /* The caller's mistakes. */
  EXPECT(orovox_profile_default(NULL), OROVOX_ERROR_ARGUMENT, "out is NULL");
  EXPECT(orovox_profile_load(NULL, &none), OROVOX_ERROR_ARGUMENT, "path is NULL");
  EXPECT(orovox_analyzer_new(NULL, 16000, NULL, &no_analyzer), OROVOX_ERROR_ARGUMENT, "profile is NULL");
  EXPECT(orovox_analyzer_push(analyzer, NULL, 3), OROVOX_ERROR_ARGUMENT, "samples is NULL");
  EXPECT(orovox_analyzer_analyze(analyzer, NULL), OROVOX_ERROR_ARGUMENT, "frame is NULL");
  EXPECT(orovox_analyzer_analyze(analyzer, &null_weights), OROVOX_ERROR_ARGUMENT, "frame->weights is NULL");
  /* Five phonemes make index 5 the first one out of range. */
  EXPECT(orovox_profile_name(profile, 5, before, sizeof before, &length), OROVOX_ERROR_ARGUMENT, "index 5");
  /* A NULL buffer with a non-zero size is an argument error, unlike the size-0 query in
     profile_json. */
  EXPECT(orovox_profile_to_json(profile, NULL, 10, &length), OROVOX_ERROR_ARGUMENT, "buffer is NULL");
  bad_method.method = 7;
  /* The refused new leaves calibrator unchanged, so the calls after it still work on the
     calibrator made earlier. */
  EXPECT(orovox_calibrator_new(&bad_method, &calibrator), OROVOX_ERROR_ARGUMENT, "method 7");
  EXPECT(orovox_calibrator_add(calibrator, "A", block, 0, 16000), OROVOX_ERROR_ARGUMENT, "count is 0");
  EXPECT(orovox_calibrator_add_labelled(calibrator, block, 64, 16000, &unlabelled, 1), OROVOX_ERROR_ARGUMENT,
         "segments[0].label is NULL");
  EXPECT(orovox_calibrator_frame_count(calibrator, NULL, &length), OROVOX_ERROR_ARGUMENT, "phoneme is NULL");
  CHECK(none == NULL && no_analyzer == NULL);

  /* Short buffers: the needed length is reported, and the analysis did not
   * run (it would have learnt the speaker). */
  OK(orovox_analyzer_speaker_json(analyzer, before, sizeof before, &length));
  EXPECT(orovox_analyzer_analyze(analyzer, &short_frame), OROVOX_ERROR_BUFFER_TOO_SMALL, "5 phonemes");
  /* The refusal still reports the needed count of 5 back in the frame. */
  CHECK(short_frame.phoneme_count == 5);
  OK(orovox_analyzer_speaker_json(analyzer, after, sizeof after, &length));
  CHECK(strcmp(before, after) == 0);
  EXPECT(orovox_analyzer_speaker_json(analyzer, small, sizeof small, &length), OROVOX_ERROR_BUFFER_TOO_SMALL,
         "larger buffer");
  /* The needed length is reported, and the short buffer keeps its sentinel. */
  CHECK(length == strlen(before) && strcmp(small, "xyz") == 0);
  /* The name "A" needs 2 bytes with its terminator; only 1 is offered. */
  EXPECT(orovox_profile_name(profile, 0, small, 1, &length), OROVOX_ERROR_BUFFER_TOO_SMALL, "needs 2 bytes");

  /* Data Orovox refuses, with the C++ API's message. */
  snprintf(path, sizeof path, "%s/missing/profile.json", tmp);
  /* A path under a missing directory fails both load and save as INVALID, and the message names
     the path. */
  EXPECT(orovox_profile_load(path, &none), OROVOX_ERROR_INVALID, path);
  EXPECT(orovox_profile_save(profile, path), OROVOX_ERROR_INVALID, "missing");
  /* The empty object "{}" is refused, and the message mentions the format. */
  EXPECT(orovox_profile_from_json("{}", 2, &none), OROVOX_ERROR_INVALID, "format");
  /* 8000 Hz is refused, and the message mentions resampling. */
  EXPECT(orovox_analyzer_new(profile, 8000, NULL, &no_analyzer), OROVOX_ERROR_INVALID, "resample");
  EXPECT(orovox_analyzer_push(analyzer, &nan_sample, 1), OROVOX_ERROR_INVALID, "finite");
  /* "[1]" is valid JSON but not a speaker. */
  EXPECT(orovox_analyzer_set_speaker_json(analyzer, "[1]", 3), OROVOX_ERROR_INVALID, "speaker");
  EXPECT(orovox_calibrator_add(calibrator, "A", silence, 16000, 16000), OROVOX_ERROR_INVALID, "no voiced frame");
  /* Every add above was refused, so the calibrator still has no recordings to build from. */
  EXPECT(orovox_calibrator_build(calibrator, &none), OROVOX_ERROR_INVALID, "no recordings");
  CHECK(none == NULL && no_analyzer == NULL);
  OK(orovox_analyzer_analyze(analyzer, &frame)); /* the refused push left the analyzer working */

  /* A length no allocation can hold fails before a sample is read. */
  EXPECT(orovox_calibrator_add(calibrator, "A", block, SIZE_MAX / 2, 16000), OROVOX_ERROR_NO_MEMORY, "length");

  /* Each known status has its enum's name as its text, and an unknown value gets "unknown status". */
  CHECK(strcmp(orovox_status_name(OROVOX_ERROR_SYSTEM), "OROVOX_ERROR_SYSTEM") == 0);
  CHECK(strcmp(orovox_status_name(99), "unknown status") == 0);
  orovox_calibrator_free(calibrator);
  orovox_analyzer_free(analyzer);
  orovox_profile_free(profile);
  /* Each free function accepts NULL. */
  orovox_profile_free(NULL);
  orovox_analyzer_free(NULL);
  orovox_calibrator_free(NULL);
}

/* Every built-in mapping works with the built-in profile, its names fit
 * the name bound, and rest shows as each set draws the closed mouth. */
static void test_builtin_mouths(void) {
  static const struct {
    const char* name;
    size_t targets;
    const char* first;
    const char* rest_label;
    int rest_target; /* the target at 1 in the rest values, or -1 */
  } builtins[] = {{"vrm", 5, "A", "rest", -1},         {"vrm1", 5, "aa", "rest", -1},
                  {"visemes15", 15, "sil", "sil", 0}, {"arkit", 8, "jawOpen", "rest", -1},
                  {"letters", 9, "A", "X", 8}};
  orovox_profile* profile;
  orovox_mouth* mouth;
  char name[OROVOX_MAX_NAME_BYTES];
  float rest[32];
  size_t i, t, count, targets, length;
  OK(orovox_profile_default(&profile));
  OK(orovox_mouth_builtin_count(&count));
  /* The table follows the library's built-in order, so row i is checked against built-in i. */
  CHECK(count == sizeof builtins / sizeof builtins[0]);
  for (i = 0; i < count; ++i) {
    OK(orovox_mouth_builtin_name(i, name, sizeof name, &length));
    CHECK(strcmp(name, builtins[i].name) == 0 && length == strlen(name));
    OK(orovox_mouth_new(name, profile, NULL, &mouth));
    OK(orovox_mouth_target_count(mouth, &targets));
    CHECK(targets == builtins[i].targets);
    /* Every target name of every mapping must fit in OROVOX_MAX_NAME_BYTES. */
    for (t = 0; t < targets; ++t) OK(orovox_mouth_target_name(mouth, t, name, sizeof name, &length));
    OK(orovox_mouth_target_name(mouth, 0, name, sizeof name, &length));
    CHECK(strcmp(name, builtins[i].first) == 0);
    /* Phoneme -1 asks for the label shown at rest. */
    OK(orovox_mouth_label(mouth, -1, name, sizeof name, &length));
    CHECK(strcmp(name, builtins[i].rest_label) == 0);
    /* The rest values are written into a buffer with room for 32, and the count written is
       reported back. */
    OK(orovox_mouth_rest_values(mouth, rest, 32, &targets));
    CHECK(targets == builtins[i].targets);
    /* Rest is all zeros, except in visemes15 where target 0 is 1 and in letters where target 8 is
       1. */
    for (t = 0; t < targets; ++t) CHECK(rest[t] == ((int)t == builtins[i].rest_target ? 1.0f : 0.0f));
    orovox_mouth_free(mouth);
  }
  orovox_profile_free(profile);
}

/* A mapping's targets as the formula has them: "open" follows A and O by
 * the openness, "round" shows O at any volume, "closed" is the rest share;
 * each row's settings give a known openness at its volume, so a setting
 * read into the wrong field shows. The file and the text make one mouth. */
static const char kMapping[] =
    "{\"name\": \"test\", \"targets\": [\n"
    "  {\"name\": \"open\", \"weights\": {\"A\": 1, \"O\": 0.5}},\n"
    "  {\"name\": \"round\", \"weights\": {\"O\": 1}, \"openness\": 0},\n"
    "  {\"name\": \"closed\", \"rest\": 1}]}\n";
static void test_mouth_mapping(const char* tmp) {
  static const struct {
    /* Worked rows: with no floor, gain or knee, 0.25 stays 0.25; a 0.1 floor leaves 0.15; 20 dB is
       a factor of ten, so 0.05 gives 0.5; a 0.3 floor above 0.25 gives 0; and 0.5 × 10 is held at
       1. */
    orovox_mouth_options options; /* floor, gain_db, knee */
    float volume, openness;
  } rows[] = {
      {{0.0f, 0.0f, 0.0f}, 0.25f, 0.25f},  {{0.1f, 0.0f, 0.0f}, 0.25f, 0.15f},  /* the floor comes off */
      {{0.0f, 20.0f, 0.0f}, 0.05f, 0.5f},  {{0.0f, 20.0f, 1.0f}, 0.1f, 0.875f}, /* 1 - (1/2)^2 / 2 at the knee */
      {{0.3f, 0.0f, 0.0f}, 0.25f, 0.0f},   {{0.0f, 20.0f, 0.5f}, 0.5f, 1.0f},   /* rest; fully open */
  };
  /* With A at 0.6 and O at 0.4, "open" is 0.6 × 1 + 0.4 × 0.5 = 0.8 times the openness, "round" is
     O's 0.4 whenever the openness is above 0, and "closed" is 1 minus the openness. */
  const float weights[5] = {0.6f, 0.0f, 0.0f, 0.0f, 0.4f}; /* A I U E O */
  /* Phoneme 0 drives "open", 4 drives "round", -1 gives the rest label "closed", and I, which
     moves no target, is labelled "rest". */
  static const struct { int32_t phoneme; const char* label; } labels[] = {
      {0, "open"}, {4, "round"}, {-1, "closed"}, {1, "rest"}}; /* I moves no target */
  orovox_profile* profile;
  orovox_mouth *mouth, *loaded;
  orovox_mouth_options defaults = orovox_mouth_options_default();
  char path[4096], name[OROVOX_MAX_NAME_BYTES];
  float values[3], again[3];
  size_t i, count, length;
  FILE* f;
  /* The defaults are compared exactly, as floats. */
  CHECK(defaults.floor == 0.01f && defaults.gain_db == 20.0f && defaults.knee == 0.5f);
  OK(orovox_profile_default(&profile));
  snprintf(path, sizeof path, "%s/c_api_mapping.json", tmp);
  f = fopen(path, "w");
  /* The file and the text hold the same mapping, so load and from_json must give identical mouths. */
  CHECK(f != NULL && fputs(kMapping, f) >= 0 && fclose(f) == 0);
  for (i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
    const float o = rows[i].openness;
    OK(orovox_mouth_from_json(kMapping, strlen(kMapping), profile, &rows[i].options, &mouth));
    OK(orovox_mouth_load(path, profile, &rows[i].options, &loaded));
    OK(orovox_mouth_values(mouth, weights, 5, rows[i].volume, values, 3, &count));
    /* A NULL count is accepted when the caller does not want it. */
    OK(orovox_mouth_values(loaded, weights, 5, rows[i].volume, again, 3, NULL));
    /* Both mouths give three values, equal bit for bit. */
    CHECK(count == 3 && memcmp(values, again, sizeof values) == 0);
    /* The tolerances allow for float rounding in the openness curve and the weighted sums. */
    if (fabsf(values[0] - 0.8f * o) > 1e-5f || fabsf(values[1] - (o > 0.0f ? 0.4f : 0.0f)) > 1e-6f ||
        fabsf(values[2] - (1.0f - o)) > 1e-5f) {
      fprintf(stderr, "row %zu: open %g round %g closed %g for openness %g\n", i, values[0], values[1], values[2], o);
      ++failures;
    }
    orovox_mouth_free(mouth);
    orovox_mouth_free(loaded);
  }
  OK(orovox_mouth_from_json(kMapping, strlen(kMapping), profile, NULL, &mouth));
  orovox_profile_free(profile); /* the mouth keeps what it needs */
  for (i = 0; i < sizeof labels / sizeof labels[0]; ++i) {
    /* The label here comes from the mouth alone, after its profile was freed. */
    OK(orovox_mouth_label(mouth, labels[i].phoneme, name, sizeof name, &length));
    CHECK(strcmp(name, labels[i].label) == 0 && length == strlen(name));
  }
  orovox_mouth_free(mouth);
  /* Removes the temporary mapping file. */
  remove(path);
}

/* The smoothing curve in time: attack and release each with their own time
 * constant, the same at any frame rate, from 0 or from where reset put it. */
static void test_smoother(void) {
  orovox_smoother *s, *halves, *jump;
  const float up[2] = {1.0f, 0.0f}, start[2] = {1.0f, 1.0f}, down[2] = {0.0f, 1.0f};
  float v[2], w[2], in_place[1] = {0.7f};
  /* Attack from 0 toward 1 reaches 1 - exp(-dt / 0.040) and release from 1 toward 0 leaves exp(-dt
     / 0.100), with dt = 1/60 s. For example, attack ≈ 1 - e^-0.417 ≈ 0.341 and release ≈ e^-0.167
     ≈ 0.846. */
  const float attack = 1.0f - expf(-(1.0f / 60.0f) / 0.040f), release = expf(-(1.0f / 60.0f) / 0.100f);
  OK(orovox_smoother_new(2, 40.0, 100.0, &s));
  OK(orovox_smoother_new(2, 40.0, 100.0, &halves));
  /* Starting from zeros, component 0 rises by one attack step, while component 1, whose target is
     0, stays at exactly 0. */
  OK(orovox_smoother_step(s, up, 2, 1.0 / 60, v, 2));
  CHECK(fabsf(v[0] - attack) < 1e-6f && v[1] == 0.0f);
  OK(orovox_smoother_step(halves, up, 2, 1.0 / 120, w, 2));
  /* Two steps of 1/120 s must land where one step of 1/60 s does, which shows the curve does not
     depend on the frame rate. */
  OK(orovox_smoother_step(halves, up, 2, 1.0 / 120, w, 2));
  CHECK(fabsf(v[0] - w[0]) < 1e-6f);
  OK(orovox_smoother_reset(s, start, 2));
  OK(orovox_smoother_step(s, down, 2, 1.0 / 60, v, 2));
  /* From the reset values of 1, component 0 falls by one release step, and component 1, already at
     its target, stays at 1. */
  CHECK(fabsf(v[0] - release) < 1e-6f && v[1] == 1.0f);
  /* Reset with NULL and 0 returns to zeros, so the next step is a plain attack from 0 again. */
  OK(orovox_smoother_reset(s, NULL, 0));
  OK(orovox_smoother_step(s, up, 2, 1.0 / 60, v, 2));
  CHECK(fabsf(v[0] - attack) < 1e-6f);
  OK(orovox_smoother_new(1, 0.0, 0.0, &jump)); /* no smoothing: the target at once */
  /* The same buffer serves as target and output, and the result must be the target exactly. */
  OK(orovox_smoother_step(jump, in_place, 1, 1.0 / 60, in_place, 1));
  CHECK(in_place[0] == 0.7f);
  orovox_smoother_free(s);
  orovox_smoother_free(halves);
  orovox_smoother_free(jump);
}

/* A held A through the analyzer, the vrm mouth and a smoother: the A shape
 * leads and the cue is named after it, and the smoothed shape rises. */
static void test_mouth_on_a_vowel(const char* data) {
  orovox_profile* profile;
  orovox_analyzer* analyzer;
  orovox_mouth* mouth;
  orovox_smoother* smoother;
  char path[4096], label[OROVOX_MAX_NAME_BYTES];
  float weights[5], shapes[5], smoothed[5], *samples;
  orovox_frame frame = {weights, 5, NULL, 0, 0, 0, 0.0f, 0};
  size_t i, t, count, length, voiced = 0, led = 0;
  int32_t rate;
  float previous = 0.0f;
  OK(orovox_profile_default(&profile));
  snprintf(path, sizeof path, "%s/vowel_A.wav", data);
  samples = read_wav(path, &count, &rate);
  OK(orovox_analyzer_new(profile, rate, NULL, &analyzer));
  OK(orovox_mouth_new("vrm", profile, NULL, &mouth));
  OK(orovox_smoother_new(5, 40.0, 100.0, &smoother));
  /* The smoother starts from the mouth's rest shape instead of zeros. */
  OK(orovox_mouth_rest_values(mouth, shapes, 5, NULL));
  OK(orovox_smoother_reset(smoother, shapes, 5));
  /* rate / 60 samples per step; at 16000 Hz that is 266 samples, as 266.67 is cut down by integer
     division. */
  for (i = 0; i + (size_t)rate / 60 <= count; i += (size_t)rate / 60) {
    OK(orovox_analyzer_push(analyzer, samples + i, (size_t)rate / 60));
    OK(orovox_analyzer_analyze(analyzer, &frame));
    OK(orovox_mouth_values(mouth, frame.weights, frame.phoneme_count, frame.volume, shapes, 5, NULL));
    OK(orovox_smoother_step(smoother, shapes, 5, 1.0 / 60, smoothed, 5));
    /* Silent frames still step the smoother but are left out of the label and shape checks. */
    if (frame.main_phoneme < 0) continue;
    ++voiced;
    OK(orovox_mouth_label(mouth, frame.main_phoneme, label, sizeof label, &length));
    /* Whenever the cue is A, the A shape (target 0) must be above every other target. */
    for (t = 1; t < 5; ++t) CHECK(shapes[t] < shapes[0] || strcmp(label, "A") != 0);
    if (strcmp(label, "A") == 0) ++led;
    /* For the first three voiced frames, the smoothed A rises each frame but never passes its
       target. */
    if (voiced <= 3) CHECK(smoothed[0] > previous && smoothed[0] < shapes[0] + 1e-6f);
    previous = smoothed[0];
  }
  /* More than ten voiced frames, and more than 80% of them labelled A; with 50 voiced frames, 50 ×
     8 / 10 = 40, so at least 41 are needed. */
  CHECK(voiced > 10 && led > voiced * 8 / 10);
  orovox_smoother_free(smoother);
  orovox_mouth_free(mouth);
  orovox_analyzer_free(analyzer);
  orovox_profile_free(profile);
  free(samples);
}

/* Each refusal of the mouth and smoother calls, with the words that name
 * its cause; nothing made, nothing written, no value moved. */
static void test_mouth_errors(const char* tmp) {
  /* Each bad mapping has a needle naming the fault's place: broken JSON, a non-object, the
     misspelt key "opennes", a weight of 2, a phoneme the profile lacks, a target called "rest",
     and an empty list. */
  static const struct { const char* json; const char* needle; } bad_json[] = {
      {"{\"targets\": [", "not valid JSON"},
      {"[]", "not a JSON object"},
      {"{\"targets\": [{\"name\": \"open\", \"weights\": {\"A\": 1}, \"opennes\": 1}]}", "targets[0].opennes"},
      {"{\"targets\": [{\"name\": \"open\", \"weights\": {\"A\": 2}}]}", "targets[0].weights.A"},
      {"{\"targets\": [{\"name\": \"tongue\", \"weights\": {\"TH\": 1}}]}", "'TH', which the profile lacks"},
      {"{\"targets\": [{\"name\": \"rest\", \"rest\": 1}]}", "silence label"},
      {"{\"targets\": []}", "at least one target"},
  };
  /* Out-of-range and NaN settings; the message prints the value as given, for example -0.1 or nan. */
  static const struct { orovox_mouth_options options; const char* needle; } bad_options[] = {
      {{-0.1f, 20.0f, 0.5f}, "options->floor -0.1"}, {{NAN, 20.0f, 0.5f}, "options->floor nan"},
      {{0.01f, 61.0f, 0.5f}, "options->gain_db 61"}, {{0.01f, 20.0f, 1.5f}, "options->knee 1.5"},
  };
  static const struct { double attack, release; const char* needle; } bad_times[] = {
      {-1.0, 100.0, "attack_ms -1"}, {NAN, 100.0, "attack_ms nan"},
      {40.0, 10001.0, "release_ms 10001"}, {40.0, INFINITY, "release_ms inf"},
  };
  /* A step time of zero, a negative time, NaN and infinity are each refused. */
  static const double bad_seconds[] = {0.0, -0.01, NAN, INFINITY};
  orovox_profile* profile;
  orovox_mouth* mouth;
  orovox_mouth* none = NULL;
  orovox_smoother* smoother;
  orovox_smoother* fresh;
  orovox_smoother* no_smoother = NULL;
  const float weights[5] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f}, target[2] = {1.0f, 0.5f};
  const float not_finite[2] = {0.0f, NAN};
  /* -1 sentinels show whether a refused call wrote any value. */
  float values[5] = {-1.0f, -1.0f, -1.0f, -1.0f, -1.0f}, got[2], want[2];
  char small[4] = "xyz", path[4096];
  size_t i, count = 0, length = 0;

  OK(orovox_profile_default(&profile));
  OK(orovox_mouth_new("vrm", profile, NULL, &mouth));
  OK(orovox_smoother_new(2, 40.0, 100.0, &smoother));

  /* Refused mappings and settings. */
  EXPECT(orovox_mouth_new("nonesuch", profile, NULL, &none), OROVOX_ERROR_ARGUMENT, "'nonesuch' is not built in");
  /* The message for an unknown mapping lists the built-in names and points to orovox_mouth_load. */
  CHECK(strstr(orovox_last_error(), "visemes15") != NULL && strstr(orovox_last_error(), "orovox_mouth_load"));
  for (i = 0; i < sizeof bad_json / sizeof bad_json[0]; ++i)
    EXPECT(orovox_mouth_from_json(bad_json[i].json, strlen(bad_json[i].json), profile, NULL, &none),
           OROVOX_ERROR_INVALID, bad_json[i].needle);
  snprintf(path, sizeof path, "%s/missing/mapping.json", tmp);
  EXPECT(orovox_mouth_load(path, profile, NULL, &none), OROVOX_ERROR_INVALID, path);
  for (i = 0; i < sizeof bad_options / sizeof bad_options[0]; ++i)
    EXPECT(orovox_mouth_new("vrm", profile, &bad_options[i].options, &none), OROVOX_ERROR_INVALID,
           bad_options[i].needle);
  for (i = 0; i < sizeof bad_times / sizeof bad_times[0]; ++i)
    EXPECT(orovox_smoother_new(2, bad_times[i].attack, bad_times[i].release, &no_smoother), OROVOX_ERROR_INVALID,
           bad_times[i].needle);
  /* A count of 0 is an argument error, whereas out-of-range times are INVALID. */
  EXPECT(orovox_smoother_new(0, 40.0, 100.0, &no_smoother), OROVOX_ERROR_ARGUMENT, "count is 0");

  /* Null pointers. */
  EXPECT(orovox_mouth_builtin_count(NULL), OROVOX_ERROR_ARGUMENT, "count is NULL");
  EXPECT(orovox_mouth_new(NULL, profile, NULL, &none), OROVOX_ERROR_ARGUMENT, "mapping is NULL");
  EXPECT(orovox_mouth_new("vrm", NULL, NULL, &none), OROVOX_ERROR_ARGUMENT, "profile is NULL");
  EXPECT(orovox_mouth_new("vrm", profile, NULL, NULL), OROVOX_ERROR_ARGUMENT, "out is NULL");
  EXPECT(orovox_mouth_load(NULL, profile, NULL, &none), OROVOX_ERROR_ARGUMENT, "path is NULL");
  EXPECT(orovox_mouth_from_json(NULL, 3, profile, NULL, &none), OROVOX_ERROR_ARGUMENT, "json is NULL");
  EXPECT(orovox_mouth_target_count(NULL, &count), OROVOX_ERROR_ARGUMENT, "mouth is NULL");
  EXPECT(orovox_mouth_values(mouth, NULL, 5, 0.5f, values, 5, NULL), OROVOX_ERROR_ARGUMENT, "weights is NULL");
  EXPECT(orovox_mouth_values(mouth, weights, 5, 0.5f, NULL, 5, NULL), OROVOX_ERROR_ARGUMENT, "values is NULL");
  EXPECT(orovox_mouth_label(NULL, 0, small, sizeof small, &length), OROVOX_ERROR_ARGUMENT, "mouth is NULL");
  EXPECT(orovox_smoother_new(2, 40.0, 100.0, NULL), OROVOX_ERROR_ARGUMENT, "out is NULL");
  EXPECT(orovox_smoother_step(NULL, target, 2, 0.01, got, 2), OROVOX_ERROR_ARGUMENT, "smoother is NULL");
  EXPECT(orovox_smoother_step(smoother, NULL, 2, 0.01, got, 2), OROVOX_ERROR_ARGUMENT, "target is NULL");
  EXPECT(orovox_smoother_step(smoother, target, 2, 0.01, NULL, 2), OROVOX_ERROR_ARGUMENT, "values is NULL");
  EXPECT(orovox_smoother_reset(smoother, NULL, 2), OROVOX_ERROR_ARGUMENT, "values is NULL");
  /* None of the refused constructors wrote its out-pointer. */
  CHECK(none == NULL && no_smoother == NULL);

  /* Wrong counts and indices. */
  EXPECT(orovox_mouth_values(mouth, weights, 4, 0.5f, values, 5, NULL), OROVOX_ERROR_ARGUMENT, "5 phonemes");
  /* -1 is the rest label, so both 5 and -2 lie out of range for five phonemes. */
  EXPECT(orovox_mouth_label(mouth, 5, small, sizeof small, &length), OROVOX_ERROR_ARGUMENT, "phoneme 5");
  EXPECT(orovox_mouth_label(mouth, -2, small, sizeof small, &length), OROVOX_ERROR_ARGUMENT, "phoneme -2");
  EXPECT(orovox_mouth_target_name(mouth, 5, small, sizeof small, &length), OROVOX_ERROR_ARGUMENT, "index 5");
  EXPECT(orovox_mouth_builtin_name(5, small, sizeof small, &length), OROVOX_ERROR_ARGUMENT, "index 5");
  /* This smoother was made for 2 values, so 3 is refused in step and 1 in reset. */
  EXPECT(orovox_smoother_step(smoother, target, 3, 0.01, got, 3), OROVOX_ERROR_ARGUMENT, "2 values");
  EXPECT(orovox_smoother_reset(smoother, target, 1), OROVOX_ERROR_ARGUMENT, "2 values");
  for (i = 0; i < sizeof bad_seconds / sizeof bad_seconds[0]; ++i)
    EXPECT(orovox_smoother_step(smoother, target, 2, bad_seconds[i], got, 2), OROVOX_ERROR_INVALID, "seconds is");
  EXPECT(orovox_smoother_reset(smoother, not_finite, 2), OROVOX_ERROR_INVALID, "values[1]");

  /* Short buffers: the needed length is reported and nothing is written. */
  EXPECT(orovox_mouth_values(mouth, weights, 5, 0.5f, values, 4, &count), OROVOX_ERROR_BUFFER_TOO_SMALL, "5 targets");
  /* The needed count of 5 is reported, and values[0] keeps its sentinel. */
  CHECK(count == 5 && values[0] == -1.0f);
  count = 0;
  /* A NULL buffer with a capacity of 0 is the way to ask for the size. */
  EXPECT(orovox_mouth_values(mouth, weights, 5, 0.5f, NULL, 0, &count), OROVOX_ERROR_BUFFER_TOO_SMALL, "5 targets");
  CHECK(count == 5);
  EXPECT(orovox_mouth_rest_values(mouth, values, 2, &count), OROVOX_ERROR_BUFFER_TOO_SMALL, "5 targets");
  CHECK(values[0] == -1.0f);
  EXPECT(orovox_mouth_target_name(mouth, 0, small, 1, &length), OROVOX_ERROR_BUFFER_TOO_SMALL, "needs 2 bytes");
  /* Built-in 2 is "visemes15", whose 9 characters need 10 bytes with the terminator. */
  EXPECT(orovox_mouth_builtin_name(2, small, sizeof small, &length), OROVOX_ERROR_BUFFER_TOO_SMALL, "needs 10 bytes");
  CHECK(length == 9 && strcmp(small, "xyz") == 0);
  /* The rest label "rest" needs 5 bytes. */
  EXPECT(orovox_mouth_label(mouth, -1, small, 2, &length), OROVOX_ERROR_BUFFER_TOO_SMALL, "needs 5 bytes");
  CHECK(strcmp(small, "xyz") == 0);
  got[0] = got[1] = -1.0f;
  EXPECT(orovox_smoother_step(smoother, target, 2, 0.01, got, 1), OROVOX_ERROR_BUFFER_TOO_SMALL, "count floats");
  CHECK(got[0] == -1.0f);

  /* None of the refused steps or resets moved a value: the smoother steps
   * as one that never saw them. */
  OK(orovox_smoother_new(2, 40.0, 100.0, &fresh));
  OK(orovox_smoother_step(smoother, target, 2, 0.01, got, 2));
  OK(orovox_smoother_step(fresh, target, 2, 0.01, want, 2));
  CHECK(memcmp(got, want, sizeof got) == 0);

  orovox_smoother_free(fresh);
  orovox_smoother_free(smoother);
  orovox_mouth_free(mouth);
  orovox_profile_free(profile);
  orovox_mouth_free(NULL);
  orovox_smoother_free(NULL);
}

/* Messages belong to their thread: an error on one leaves another's alone. */
static void* fail_elsewhere(void* arg) {
  (void)arg;
  /* The status travels back through the thread's return pointer, by way of intptr_t. */
  return (void*)(intptr_t)orovox_profile_load(NULL, NULL);
}
static void test_thread_messages(void) {
  pthread_t thread;
  void* status;
  orovox_profile* none;
  /* Leaves a message naming orovox_profile_from_json on this thread. */
  EXPECT(orovox_profile_from_json("{", 1, &none), OROVOX_ERROR_INVALID, "profile");
  CHECK(pthread_create(&thread, NULL, fail_elsewhere, NULL) == 0);
  CHECK(pthread_join(thread, &status) == 0);
  CHECK((intptr_t)status == OROVOX_ERROR_ARGUMENT);
  /* The other thread's NULL-argument failure did not replace this thread's message. */
  CHECK(strstr(orovox_last_error(), "orovox_profile_from_json") != NULL);
}

/* The library is loaded once per process, so its absence is tried in a
 * fresh one. */
static int run_without_library(void) {
  orovox_profile* profile;
  orovox_analyzer* analyzer = NULL;
  orovox_status s;
  /* The default profile must not need the library; exit code 100 tells that failure apart from the
     check below. */
  if (orovox_profile_default(&profile) != OROVOX_OK) return 100;
  s = orovox_analyzer_new(profile, 16000, NULL, &analyzer);
  orovox_profile_free(profile);
  /* An analyzer needs the library: its absence gives SYSTEM, no analyzer, and a message naming
     OROVOX_LIBRARY. */
  if (s != OROVOX_ERROR_SYSTEM || analyzer != NULL || strstr(orovox_last_error(), "OROVOX_LIBRARY") == NULL) {
    fprintf(stderr, "without a library: %s: %s\n", orovox_status_name(s), orovox_last_error());
    return 1;
  }
  return 0;
}
static void test_missing_library(const char* self) {
  int status = 0;
  /* Only the child sets the variable and re-runs this program in --no-library mode, so the parent
     keeps its loaded library. */
  const pid_t child = fork();
  if (child == 0) {
    setenv("OROVOX_LIBRARY", "/nonexistent/liborovox.so.0", 1);
    execl(self, self, "--no-library", (char*)NULL);
    /* _exit reports a failed exec with 127, without flushing the parent's copied stdio buffers. */
    _exit(127);
  }
  CHECK(child > 0 && waitpid(child, &status, 0) == child);
  /* The child passes only by exiting normally with status 0. */
  CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

int main(int argc, char** argv) {
  /* Temporary files go under TMPDIR, or /tmp when it is unset. */
  const char* tmp = getenv("TMPDIR") != NULL ? getenv("TMPDIR") : "/tmp";
  /* The child mode is handled before any test runs, so that process never loads a library. */
  if (argc > 1 && strcmp(argv[1], "--no-library") == 0) return run_without_library();
  test_version();
  test_missing_library(argv[0]);
  test_realtime(OROVOX_DATA_DIR);
  test_analyzer_state(OROVOX_DATA_DIR);
  test_calibration(OROVOX_DATA_DIR, tmp);
  test_errors(tmp);
  test_builtin_mouths();
  test_mouth_mapping(tmp);
  test_smoother();
  test_mouth_on_a_vowel(OROVOX_DATA_DIR);
  test_mouth_errors(tmp);
  test_thread_messages();
  /* One summary line; the exit status is what the test runner reads. */
  if (failures != 0) {
    fprintf(stderr, "c_api_test: %d checks failed\n", failures);
    return 1;
  }
  printf("c_api_test: all checks passed\n");
  return 0;
}
