"""The report of which exp, log and pow the array loops call, and why."""

from pyquorvant_ufunc import _ufuncs


def kernels() -> dict[str, tuple[str, str]]:
    """Which implementations of exp, log and pow the array loops evaluate them with, and why.

    Returns ``{"exp": (kernel, reason), "log": (kernel, reason), "pow": (kernel, reason)}``.
    ``kernel`` names a vector kernel and its width where one runs: ``"avx512-fma"`` or
    ``"avx512-unfused"`` (eight lanes, where the CPU has AVX-512F and the operating system saves
    its registers), ``"avx2-fma"`` or ``"avx2-unfused"`` (four lanes); or ``"scalar"`` where each
    element calls the C library's function, as ``pyquorvant`` does. Either way every result has
    the bits of the C library running in this process: its version and the build of the function
    that glibc picked for this CPU (``GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2`` picks another). At
    import a probe takes a kernel only for a glibc whose ``exp``, ``log`` and ``pow`` are the
    kernels' algorithms (where it refuses the running glibc, ``reason`` names the versions it
    takes), on x86-64 with AVX2 and FMA, where the kernel's order of operations is that of the
    build glibc picked and a self-check of a few thousand values agrees with the C library, at
    four lanes and, for the eight-lane kernel, at eight; ``reason`` says what it found. The
    functions that call these run sixteen elements at a time (two registers of eight lanes) where
    all three run eight lanes wide, then four (the sequence functions four rows at a time) where
    all three have a kernel. Setting the environment variable ``QUORVANT_SCALAR_LIBM=1`` before
    the import keeps the scalar calls, and ``QUORVANT_LIBM_LANES=4`` the four-lane kernels.
    """
    return _ufuncs.kernels()
