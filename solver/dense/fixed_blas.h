// The dense kernels of the factorisation (matrix multiply, symmetric rank-k
// update, triangular solve, dense Cholesky), run in parallel over a partition
// of the work that depends on the matrix sizes alone.
//
// A multithreaded BLAS splits its work by the number of threads it runs on,
// and the sums then come out in a different order: OpenBLAS gives different
// last bits on 1, 2, 5 or 8 threads. The solver follows the cores that other
// programs leave free, so its thread count changes with the load of the
// machine; with the BLAS's own threads the same "mat.dat" would give different
// bits of "U.res" from run to run. Here the BLAS runs on one thread per call,
// and every tile of the partition is one such call, done by whichever thread
// takes it: the result is the same bit for bit whatever the number of threads.
#pragma once

#include "common/worker_pool.h"

namespace solver {

// Resolves the BLAS and LAPACK routines behind the fixed-partition kernels
// (the next definitions after the calling program's own); false when one is
// missing. Sets the BLAS library to one thread per call.
bool loadSequentialBlas();

// The kernels, with the Fortran BLAS/LAPACK meaning of every argument. Calls
// too small to pay for the threads go straight to the BLAS (a choice made from
// the sizes alone).
void fixedDgemm(char transa, char transb, int m, int n, int k, double alpha, const double* a, int lda, const double* b,
                int ldb, double beta, double* c, int ldc);
void fixedDsyrk(char uplo, char trans, int n, int k, double alpha, const double* a, int lda, double beta, double* c,
                int ldc);
void fixedDtrsm(char side, char uplo, char transa, char diag, int m, int n, double alpha, const double* a, int lda,
                double* b, int ldb);
int fixedDpotrf(char uplo, int n, double* a, int lda);

// The BLAS library's work buffers. OpenBLAS gives every call that runs at the
// same time as others a buffer of its own (128 MiB of address space), takes it
// at the call's start and keeps it for later calls; a buffer it cannot get it
// asks for again and again, forever. These make the library take its buffers
// at a moment of the solver's choosing, when they are known to fit.
// One call on the calling thread.
void callBlasOnce();
// One call on every thread of the worker pool and the caller at the same
// time, so that each later call of the kernels finds a buffer ready.
void callBlasOnEveryThread();

}  // namespace solver
