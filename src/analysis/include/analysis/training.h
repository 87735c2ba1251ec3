// Nearest-mean smile classifier, trained interactively through training_phase.
#pragma once
#include <cstdint>

// The nearest-mean rule: true when the feature is at least as near the smile
// mean as the neutral mean (a tie is a smile). Features and means lie in -255..255.
bool nearer_smile_than_neutral(int32_t feature, int32_t neutral_mean, int32_t smile_mean);

// The training frames that the nearest-mean rule, with the trained means, puts
// into the other class: neutral frames nearer the smile mean (or as near), smile
// frames nearer the neutral mean.
uint32_t training_frames_misjudged();

// Whether the trained means tell the two classes apart: they differ, and the rule
// puts no more than one training frame in ten into the other class. Otherwise
// the verdicts would be wrong for this person however long they smile.
bool training_took();

// At the start of recognition: one line on standard error when the training did
// not take, saying so and what to do (press r and train again).
void report_training_check();

// Starts the training over (the r key): ensures training_phase is PHASE_WAITING,
// training_failed 0, and both classes' counts, totals, means and frames 0.
void restart_training();

// Trains or classifies with this frame's feature and binds the one message
// picture that the user should see now: while classifying, smile or frown, or
// the training-failed picture while training_failed is 1; bound_verdict names
// what it says.
void train_and_classify(int32_t feature);
