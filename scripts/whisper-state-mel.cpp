
// Added by velto's scripts/deps to whisper.cpp's source: read access to the log-mel spectrogram a
// working state holds (n_mel rows of n_len frames, the layout whisper_set_mel_with_state takes), so
// that a spectrogram computed once on one state can be handed to another. The pointer stays valid
// until the state computes or is given another spectrogram, or is freed.
extern "C" const float* velto_whisper_state_mel(struct whisper_state* state, int* n_len, int* n_mel) {
    if (state == nullptr || state->mel.data.empty()) {
        return nullptr;
    }
    *n_len = state->mel.n_len;
    *n_mel = state->mel.n_mel;
    return state->mel.data.data();
}
