// The library orvanta-test-needs-library loads; it lies beside that program in the build folder only.
int orvantaTestNeeded() {
    return 0;
}
