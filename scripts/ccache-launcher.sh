# Sourced by the build scripts, with `root` set to the repository: sets `launcher` to the CMake
# arguments that put ccache in front of the compilers, when it is installed. Paths relative to the
# sources and the build folder left out of the hash, so that every build folder, and every clone
# of the repository, reuses the objects another one made with the same flags. The UI packer's
# source only writes an .incbin directive as text; without the sloppiness ccache never caches it.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-incbin}
fi
