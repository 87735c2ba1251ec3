// Nearest-mean smile classifier, trained interactively through training_phase.
#pragma once
#include <cstdint>

// Trains or classifies with this frame's feature and binds the one message
// picture that the user should see now.
void train_and_classify(int32_t feature);
