// placeholder until the window layer lands
