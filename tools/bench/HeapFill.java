// Fills a JVM's heap with about SIZE_MB megabytes of live objects shaped like a web application's (sessions in
// maps, strings, boxed numbers, lists, byte and char arrays of text), prints "ready" and waits, so the benchmark can
// take a real heap dump of it with jcmd. Run with the single-file launcher: java -Xmx... HeapFill.java SIZE_MB
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.Random;

public class HeapFill {
  static final String[] WORDS = {"the", "server", "session", "request", "user", "order", "item", "name", "value",
      "status", "room", "employee", "note", "booking", "calendar", "admin", "login", "page", "report", "export"};

  static final class Session {
    String id;
    String userName;
    long created;
    int hits;
    Map<String, Object> attributes = new HashMap<>();
    List<String> history = new ArrayList<>();
  }

  static String words(Random rng, int count) {
    StringBuilder text = new StringBuilder();
    for (int i = 0; i < count; i++) text.append(i == 0 ? "" : " ").append(WORDS[rng.nextInt(WORDS.length)]);
    return text.toString();
  }

  // Held in a static field: a local that is no longer read could be collected while main sleeps.
  static final List<Session> SESSIONS = new ArrayList<>();

  public static void main(String[] args) throws Exception {
    long target = Long.parseLong(args[0]) * 1024 * 1024;
    Random rng = new Random(2026);
    List<Session> sessions = SESSIONS;
    Runtime runtime = Runtime.getRuntime();
    for (int n = 0;; n++) {
      Session s = new Session();
      s.id = Long.toHexString(rng.nextLong()) + Long.toHexString(rng.nextLong());
      s.userName = "user" + rng.nextInt(5000);
      s.created = 1700000000000L + rng.nextInt(1 << 30);
      s.hits = rng.nextInt(1000);
      for (int a = rng.nextInt(12); a > 0; a--) {
        switch (rng.nextInt(4)) {
          case 0 -> s.attributes.put("attr" + a, Integer.valueOf(rng.nextInt(100000)));
          case 1 -> s.attributes.put("text" + a, words(rng, 1 + rng.nextInt(20)));
          case 2 -> s.attributes.put("bytes" + a, words(rng, 10 + rng.nextInt(60)).getBytes());
          default -> s.attributes.put("chars" + a, words(rng, 5 + rng.nextInt(30)).toCharArray());
        }
      }
      for (int h = rng.nextInt(8); h > 0; h--) s.history.add("/" + WORDS[rng.nextInt(WORDS.length)] + "?id=" + rng.nextInt(100000));
      sessions.add(s);
      if (n % 20000 == 0 && runtime.totalMemory() - runtime.freeMemory() > target) {
        System.gc();
        if (runtime.totalMemory() - runtime.freeMemory() > target) break;
      }
    }
    System.out.println("ready " + sessions.size());
    System.out.flush();
    Thread.sleep(Long.MAX_VALUE);
  }
}
