package net.example;

// Stands in for the game: it is found on the class path and ends at once.
public class BenchGame {
    public static void main(String[] args) {
        System.out.println("bench game started with " + args.length + " arguments");
    }
}
