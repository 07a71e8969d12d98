/** Stands in for a screen that is not built yet: shows the route's name. */
export function ScreenPlaceholder({ name, route }: { name: string; route: string }) {
  return (
    <section className="p-8" data-screen={route}>
      <h1>{name}</h1>
    </section>
  );
}
