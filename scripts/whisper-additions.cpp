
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

// A working state for encodes of at most audio_ctx positions, holding no memory it does not use.
//
// whisper_init_state sizes a state for the model's whole audio context (its cross-attention cache,
// the padding cache and the compute buffers of the encoder and decoder graphs), which a state that
// only ever encodes a few seconds does not need: with a smaller audio_ctx they are sized for it. The
// state starts with audio_ctx as its audio context; a transcription on it must keep to at most
// audio_ctx (0, the full context, only when that is audio_ctx), or the encoder would write past its
// cache.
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
    return state;
}

// Language detection over the encode a full transcription of the state's spectrogram at audio_ctx
// starts with (its first 2 * audio_ctx frames): the encode runs here, with encode_threads threads,
// and the state keeps it for the next such transcription, which then starts from it instead of
// encoding again (as long as nothing encodes or changes the spectrogram in between); the decoder
// step that reads the language runs with decode_threads threads. Fills lang_probs (whisper_lang_max_id
// + 1 entries) as whisper_lang_auto_detect_with_state does and returns the most probable id, or
// below 0: -1 for an audio context that is not between 1 and the model's, -2 for a state without a
// spectrogram, -6 when the encode failed, -7 when the decoder step failed.
extern "C" int velto_whisper_detect_language_encoded(struct whisper_context* ctx, struct whisper_state* state,
                                                     int audio_ctx, int encode_threads, int decode_threads,
                                                     float* lang_probs) {
    if (ctx == nullptr || state == nullptr || audio_ctx <= 0 || audio_ctx > ctx->model.hparams.n_audio_ctx) {
        return -1;
    }
    if (state->mel.n_len_org <= 0) {
        return -2;
    }
    state->exp_n_audio_ctx = audio_ctx;
    if (!whisper_encode_internal(*ctx, *state, 0, encode_threads, nullptr, nullptr)) {
        WHISPER_LOG_ERROR("%s: failed to encode\n", __func__);
        return -6;
    }
    state->velto_encoded_audio_ctx = audio_ctx;

    const whisper_token sot = whisper_token_sot(ctx);
    if (whisper_decode_with_state(ctx, state, &sot, 1, 0, decode_threads) != 0) {
        WHISPER_LOG_ERROR("%s: failed to decode\n", __func__);
        return -7;
    }
    // The softmax over the language tokens' logits, as whisper_lang_auto_detect_with_state takes it.
    std::vector<std::pair<float, int>> logits;
    for (const auto& kv : g_lang) {
        logits.emplace_back(state->logits[whisper_token_lang(ctx, kv.second.first)], kv.second.first);
    }
    std::sort(logits.begin(), logits.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    const float max = logits[0].first;
    double sum = 0.0f;
    for (auto& kv : logits) {
        kv.first = exp(kv.first - max);
        sum += kv.first;
    }
    for (auto& kv : logits) {
        kv.first /= sum;
        if (lang_probs) {
            lang_probs[kv.second] = kv.first;
        }
    }
    return logits[0].second;
}

#include "ggml-cpu.h"

// A pool of compute threads that every compute step of the working states it is given runs on (the
// calling thread is the first of them): n_threads - 1 threads made once, which sleep between steps
// (no polling) until a step wakes them. Without one the library makes and ends threads for every
// step, one per decoded token among them. ggml's threads wait for each other at every operation by
// spinning, and a thread made new may be left on the processor of the thread that made it (with two
// processors it often is, the other one idle): the two then take turns on one processor for the
// whole step, a scheduler tick at a time, and a process that transcribes a 5 s take in 70 ms took 1 to
// 1.7 s. The scheduler wakes a sleeping thread on an idle processor where there is one, so the pool's
// threads compute side by side.
//
// None when n_threads is below 1 or the pool cannot be made. Free it with velto_whisper_threadpool_free
// after every state it was given is freed or given another.
extern "C" struct ggml_threadpool* velto_whisper_threadpool_new(int n_threads) {
    if (n_threads < 1 || n_threads > GGML_MAX_N_THREADS) {
        return nullptr;
    }
    struct ggml_threadpool_params params = ggml_threadpool_params_default(n_threads);
    params.poll = 0;
    return ggml_threadpool_new(&params);
}

extern "C" void velto_whisper_threadpool_free(struct ggml_threadpool* threadpool) { ggml_threadpool_free(threadpool); }

// Every later compute step of the state runs on threadpool (none: on threads made for each step, as
// the library does by itself), with as many of its threads as the step asks for, never more than the
// pool has.
extern "C" void velto_whisper_state_set_threadpool(struct whisper_state* state, struct ggml_threadpool* threadpool) {
    if (state == nullptr) {
        return;
    }
    for (ggml_backend_t backend : state->backends) {
        if (ggml_backend_is_cpu(backend)) {
            ggml_backend_cpu_set_threadpool(backend, threadpool);
        }
    }
}
