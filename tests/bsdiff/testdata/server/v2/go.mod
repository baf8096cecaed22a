module example.com/benchapp

go 1.19
