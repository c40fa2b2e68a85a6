// The source of velmora_test_headers: the target exists to build the precompiled header that
// every GoogleTest binary of the tree reuses, so it compiles nothing of its own.
