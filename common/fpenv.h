#pragma once
// Flush-to-zero and denormals-are-zero for the whole run, set before any computation.
void enableFlushToZero();
