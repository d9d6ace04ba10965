// Swaps pairs of names in a loop until it is killed, as another process sharing a folder with the
// game could (a sync client, say): each round exchanges the two names of every pair at once
// (renameat2 with RENAME_EXCHANGE), so where one is a folder and the other a link, each name is
// the folder and the link in turn. A pair that is missing meanwhile is passed over.
//
//   folder_swapper A1 B1 [A2 B2 ...]

#include <fcntl.h>
#include <signal.h>
#include <cstdio>
#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: folder_swapper A1 B1 [A2 B2 ...]\n");
        return 2;
    }
    // Ends with the test that started it, however that ends.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() == 1) return 0;
    for (;;) {
        for (int i = 1; i + 1 < argc; i += 2) ::renameat2(AT_FDCWD, argv[i], AT_FDCWD, argv[i + 1], RENAME_EXCHANGE);
    }
}
