// placeholder until the geometry lands
