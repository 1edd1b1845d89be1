// Named moments of the solver's life cycle at which a test can hold it.
//
// Only the test build of the solver (tolvemquinaxe-test-hooks, built with
// SOLID3D_TEST_HOOKS) has them; in tolvemquinaxe.exe a test point is nothing.
// There, with TOLVEMQUINAXE_TEST_PAUSE="<point>:<descriptor>" in its
// environment, the solver writes the name of every test point it reaches,
// one a line, to that descriptor (a socket the test holds), and at <point>
// the thread that reaches it waits for one byte from it. So a test knows
// exactly where the solver stands, and can act (break the lifeline, send a
// signal, end the solver's parent) in a window that does not depend on speed.
//
// The points: "main" (main() begins), "at-work" (the lifeline's watcher runs,
// the solve begins), "writing" (the partial answer is open and written to),
// "renaming" (just before the answer is put in place), "renamed" (the answer
// stands in place, its fate not yet decided), "placed" (the answer stays: its
// lock stays taken until the process ends, so a lifeline that breaks from now
// on finds the watcher waiting for it, and the answer is never taken back)
// and "watcher-waits" (the lifeline broke while the answer's fate was being
// decided: the watcher waits for that decision).
#pragma once

namespace solver {

#ifdef SOLID3D_TEST_HOOKS
void testPoint(const char* name);
#else
inline void testPoint(const char*) {}
#endif

}  // namespace solver
