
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
