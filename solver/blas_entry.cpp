// The solver's own definitions of the dense BLAS and LAPACK routines that
// CHOLMOD's supernodal factorisation calls. A program's own definitions come
// first in the dynamic linker's search, so CHOLMOD's calls land here and run on
// the fixed partition (dense/fixed_blas.h); the library's routines are reached
// underneath by their next definitions. The vector routines of the triangular
// solves (dgemv, dtrsv) stay the library's own, on one thread.
#include "dense/fixed_blas.h"

extern "C" {

void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* b, const int* ldb, const double* beta, double* c,
            const int* ldc) {
  solver::fixedDgemm(*transa, *transb, *m, *n, *k, *alpha, a, *lda, b, *ldb, *beta, c, *ldc);
}

void dsyrk_(const char* uplo, const char* trans, const int* n, const int* k, const double* alpha, const double* a,
            const int* lda, const double* beta, double* c, const int* ldc) {
  solver::fixedDsyrk(*uplo, *trans, *n, *k, *alpha, a, *lda, *beta, c, *ldc);
}

void dtrsm_(const char* side, const char* uplo, const char* transa, const char* diag, const int* m, const int* n,
            const double* alpha, const double* a, const int* lda, double* b, const int* ldb) {
  solver::fixedDtrsm(*side, *uplo, *transa, *diag, *m, *n, *alpha, a, *lda, b, *ldb);
}

void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info) {
  *info = solver::fixedDpotrf(*uplo, *n, a, *lda);
}

}  // extern "C"
