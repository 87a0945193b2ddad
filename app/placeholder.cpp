// placeholder until the demonstration lands
