export const TABS = [
  { id: "play", label: "ИГРАТЬ" },
  { id: "map", label: "КАРТА" },
  { id: "settings", label: "НАСТРОЙКИ" },
];

export function Navigation({ active, onSelect }) {
  return (
    <nav class="flex w-36 flex-col gap-1 border-r border-edge bg-panel/50 p-3">
      <div class="mb-4 px-1 font-pixel text-[11px] leading-relaxed text-grasshi">
        VEL
        <br />
        KAVRO
      </div>
      {TABS.map((t) => (
        <button
          key={t.id}
          type="button"
          class={
            "no-drag rounded px-3 py-2 text-left font-pixel text-[10px] tracking-wide transition-colors duration-150 " +
            (t.id === active ? "bg-grass text-ink" : "text-white/60 hover:bg-edge hover:text-white")
          }
          onClick={() => onSelect(t.id)}
        >
          {t.label}
        </button>
      ))}
    </nav>
  );
}
