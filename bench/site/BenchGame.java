package net.example;

import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.Arrays;

// Stands in for the game in the benchmarks. Without settings it prints one line and ends.
// VK_BENCH_GAME_LINES=N: prints N lines of 100 bytes (99 digits and letters, a line feed)
// as fast as it can, in large writes straight to the output. VK_BENCH_GAME_RAN=FILE: at
// the end writes its command line (NUL-separated, as the system gives it) to FILE, whole
// or not at all, so that a benchmark knows it ran and can run the same command itself.
public class BenchGame {
    public static void main(String[] args) throws IOException {
        String lines = System.getenv("VK_BENCH_GAME_LINES");
        if (lines == null || lines.isEmpty()) {
            System.out.println("bench game started with " + args.length + " arguments");
            System.out.flush();
        } else {
            printLines(Long.parseLong(lines));
        }
        String ran = System.getenv("VK_BENCH_GAME_RAN");
        if (ran != null && !ran.isEmpty()) {
            Path marker = Path.of(ran);
            Path partial = Path.of(ran + ".partial");
            Files.write(partial, Files.readAllBytes(Path.of("/proc/self/cmdline")));
            Files.move(partial, marker, StandardCopyOption.REPLACE_EXISTING,
                       StandardCopyOption.ATOMIC_MOVE);
        }
    }

    private static void printLines(long count) throws IOException {
        final int perWrite = 1000;
        byte[] block = new byte[100 * perWrite];
        byte[] pattern = "0123456789abcdefghijklmnopqrstuvwxyz".getBytes(StandardCharsets.US_ASCII);
        for (int i = 0; i < perWrite; i++) {
            for (int j = 0; j < 99; j++) block[i * 100 + j] = pattern[(i + j) % pattern.length];
            block[i * 100 + 99] = '\n';
        }
        FileOutputStream out = new FileOutputStream(FileDescriptor.out);
        for (long done = 0; done < count; done += perWrite) {
            int now = (int) Math.min(perWrite, count - done);
            out.write(block, 0, now * 100);
        }
        out.flush();
    }
}
