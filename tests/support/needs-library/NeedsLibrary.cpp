// A program that runs only where its library lies beside it (the build folder): copied anywhere else, the
// loader cannot load it. The updater's tests put it into releases as a program that does not run.
int orvantaTestNeeded();

int main() {
    return orvantaTestNeeded();
}
