package vk.e2e;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;

// Stands in for the game in the end-to-end test: prints one line per argument it received,
// then a last line without a line feed, and writes its whole command line (the Java
// runtime's arguments, the main class and the game's arguments, one per line) to
// game_ran.txt in its working folder, which the test waits for; it may be held running.
public final class TestGame {
    public static void main(String[] args) throws IOException {
        for (String arg : args) System.out.println(arg);
        System.out.print("test game done");
        System.out.flush();

        // The JVM's own options never reach main(), so read what the process was started with.
        byte[] raw = Files.readAllBytes(Path.of("/proc/self/cmdline"));
        String[] argv = new String(raw, StandardCharsets.UTF_8).split("\0");
        StringBuilder lines = new StringBuilder();
        for (int i = 1; i < argv.length; i++) lines.append(argv[i]).append('\n');

        // Written whole, then renamed, so the test never reads half a file.
        Path marker = Path.of("game_ran.txt").toAbsolutePath();
        Path partial = Path.of("game_ran.txt.partial").toAbsolutePath();
        Files.writeString(partial, lines.toString(), StandardCharsets.UTF_8);
        Files.move(partial, marker, StandardCopyOption.REPLACE_EXISTING,
                   StandardCopyOption.ATOMIC_MOVE);

        // A game that goes on running: while hold_game exists beside the marker (at most a
        // minute), with its process id in game_pid.txt.
        Path hold = Path.of("hold_game").toAbsolutePath();
        if (Files.exists(hold)) {
            Files.writeString(Path.of("game_pid.txt").toAbsolutePath(),
                              Long.toString(ProcessHandle.current().pid()));
            for (int i = 0; i < 600 && Files.exists(hold); i++) sleep(100);
        }
        System.exit(0);
    }

    private static void sleep(long ms) {
        try {
            Thread.sleep(ms);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }
}
