// One-time set-up: fixed GL state, the eight pictures, the capture device, the first frame.
#pragma once

void init_scene();
