# Sourced by the build scripts. When ccache is installed it only launches the compiler, with settings that let
# it cache objects built with precompiled headers: the build is the same with it or without it.
# sanitizer_build_dir KIND names the folder of a sanitizer build; configure_sanitized KIND DIR configures the clang
# build with the sanitizers of KIND in DIR:
#   address  AddressSanitizer and UBSan: every test program but the console's (the service, the shared library,
#            the tools and the programs the end-to-end tests start), and the fuzz targets, which share its libraries
#   thread   ThreadSanitizer: the suites where the service's threads meet (service, admin channel)
# The console's tests run in the plain build only, and the end-to-end ones under AddressSanitizer only; both
# sanitizer builds run the suites on SQLite only (the engine contract tests still use the PostgreSQL cluster): so
# the whole run stays within CI's time on two cores.
ccache_launcher=()
if command -v ccache >/dev/null; then
  ccache_launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
fi

configure_sanitized() {
  local kind=$1 dir=$2 options
  case "$kind" in
    address) options=(-DKESTRIN_BUILD_FUZZ=ON -DKESTRIN_BUILD_CONSOLE=OFF) ;;
    thread) options=(-DKESTRIN_BUILD_CONSOLE=OFF "-DKESTRIN_TEST_SUITES=server;admin") ;;
    *) echo "unknown sanitizer build: $kind" >&2; return 2 ;;
  esac
  # -O1 with line tables only: what the sanitizers' reports need, and much quicker to build than -O2 -g. A unity
  # build instruments the templates that every unit of a program instantiates (Asio, JSON, GoogleTest) once per
  # batch of files instead of once per file.
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" -DCMAKE_UNITY_BUILD=ON \
    -DKESTRIN_SANITIZE="$kind" -DKESTRIN_BUILD_BENCH=OFF -DKESTRIN_TEST_POSTGRESQL=OFF -DKESTRIN_PCH=ON "${options[@]}" "${ccache_launcher[@]}" \
    >/dev/null
}

sanitizer_build_dir() {
  case "$1" in
    address) echo "${KESTRIN_ASAN_BUILD_DIR:-build-asan}" ;;
    thread) echo "${KESTRIN_TSAN_BUILD_DIR:-build-tsan}" ;;
  esac
}

# export_sanitizer_options KIND REPORTS: every sanitized process writes its reports into the folder REPORTS
# (files named after the sanitizer and the process id) and stops at the first one.
export_sanitizer_options() {
  local kind=$1 reports
  reports=$(realpath "$2")
  case "$kind" in
    address)
      export ASAN_OPTIONS="detect_leaks=1:log_path=$reports/asan"
      export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan" ;;
    thread)
      export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:log_path=$reports/tsan" ;;
  esac
}
