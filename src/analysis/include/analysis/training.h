// Nearest-mean smile classifier, trained interactively through training_phase.
#pragma once
#include <cstdint>

// The nearest-mean rule: true when the feature is at least as near the smile
// mean as the neutral mean (a tie is a smile). Features and means lie in -255..255.
bool nearer_smile_than_neutral(int32_t feature, int32_t neutral_mean, int32_t smile_mean);

// Trains or classifies with this frame's feature and binds the one message
// picture that the user should see now.
void train_and_classify(int32_t feature);
