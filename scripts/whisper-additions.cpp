
// Added by velto's scripts/deps and scripts/deps-windows to whisper.cpp's source.

// Read access to the log-mel spectrogram a working state holds (n_mel rows of n_len frames, the
// layout whisper_set_mel_with_state takes), so that a spectrogram computed once on one state can be
// handed to another. The pointer stays valid until the state computes or is given another
// spectrogram, or is freed.
extern "C" const float* velto_whisper_state_mel(struct whisper_state* state, int* n_len, int* n_mel) {
    if (state == nullptr || state->mel.data.empty()) {
        return nullptr;
    }
    *n_len = state->mel.n_len;
    *n_mel = state->mel.n_mel;
    return state->mel.data.data();
}

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

// Gives the whole pages inside [data, data + size) back to the system; their contents are no longer
// needed. The memory stays the caller's: a page written again is given anew (zeros on Linux).
static void velto_release_pages(void* data, size_t size) {
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const uintptr_t page = info.dwPageSize;
#else
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
#endif
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) / page * page;
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) / page * page;
    if (end <= begin) {
        return;
    }
#if defined(_WIN32)
    // The pages' contents may be dropped, and they leave the working set.
    VirtualAlloc(reinterpret_cast<void*>(begin), end - begin, MEM_RESET, PAGE_READWRITE);
    VirtualUnlock(reinterpret_cast<void*>(begin), end - begin);
#else
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
#endif
}

// A working state for encodes of at most audio_ctx positions, holding no memory it does not use.
//
// whisper_init_state sizes a state for the model's whole audio context (its cross-attention cache,
// the padding cache and the compute buffers of the encoder and decoder graphs), which a state that
// only ever encodes a few seconds does not need: with a smaller audio_ctx they are sized for it. The
// state starts with audio_ctx as its audio context; a transcription on it must keep to at most
// audio_ctx (0, the full context, only when that is audio_ctx), or the encoder would write past its
// cache.
//
// Each of the state's four compute steps also keeps a buffer for the objects of its graph, which the
// graph is built in anew at every call: room for 4,096 objects (about 1.6 MB), filled with zeros
// when it is made, of which a model's graphs take a small part. Those pages go back to the system
// here; building a graph takes again only the pages it writes.
//
// None when audio_ctx is not between 1 and the model's audio context, or the state cannot be made.
extern "C" struct whisper_state* velto_whisper_init_state_for_audio_ctx(struct whisper_context* ctx, int audio_ctx) {
    if (ctx == nullptr || audio_ctx <= 0 || audio_ctx > ctx->model.hparams.n_audio_ctx) {
        return nullptr;
    }
    // Everything whisper_init_state sizes by the audio context, it reads from the model's
    // parameters: for the duration of the call they carry the smaller context.
    const int32_t model_audio_ctx = ctx->model.hparams.n_audio_ctx;
    ctx->model.hparams.n_audio_ctx = audio_ctx;
    struct whisper_state* state = whisper_init_state(ctx);
    ctx->model.hparams.n_audio_ctx = model_audio_ctx;
    if (state == nullptr) {
        return nullptr;
    }
    state->exp_n_audio_ctx = audio_ctx;
    for (whisper_sched* sched : {&state->sched_conv, &state->sched_encode, &state->sched_cross, &state->sched_decode}) {
        velto_release_pages(sched->meta.data(), sched->meta.size());
    }
    return state;
}
